/*
 * Builds movie records from a media file or an edit list, and keeps a record's box, duration and
 * playback matched to its edits. Loading opens the file once and hands the decoder, frame table
 * and sound it found to a new playback. Editing instead discards the playback and builds another
 * from the new edit list. Both paths rely on the record's time scale being settled before a
 * duration is worked out.
 */
#include "Movie.h"

#include "EditedFrames.h"
#include "MovieOpening.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

TimeValue toTimeValue(double seconds, TimeScale scale)
{
    // The clamp comes before the cast because converting an out-of-range double to an integer is
    // undefined. 2.5 seconds at scale 600 gives 1500; a negative time gives 0.
    const double value = std::round(seconds * scale);
    return static_cast<TimeValue>(std::clamp(value, 0.0, static_cast<double>(std::numeric_limits<TimeValue>::max())));
}

Rect boxOf(QSize size)
{
    // The height goes before the width: a 640 by 480 picture gives {0, 0, 480, 640}.
    return Rect{0, 0, static_cast<std::int16_t>(size.height()), static_cast<std::int16_t>(size.width())};
}

// The sound under each segment, and silence under a segment whose source has none.
std::vector<media::SoundSegment> soundOf(const media::EditList& edits)
{
    std::vector<media::SoundSegment> sound;
    for (std::size_t i = 0; i < edits.segments().size(); ++i) {
        const media::Segment& segment = edits.segments()[i];
        media::SoundSegment piece;
        if (segment.source->audioIndex >= 0) {
            piece.file = segment.source->file;
            piece.streamIndex = segment.source->audioIndex;
            piece.picture = segment.source->table;
            piece.pictureTick = segment.source->tick;
        }
        piece.mediaStartSeconds = segment.source->mediaSecondsOf(segment.mediaStart);
        // Dividing as double keeps the fraction: 900 units at scale 600 last 1.5 seconds, not 1.
        piece.durationSeconds = static_cast<double>(edits.segmentDuration(i)) / edits.timeScale();
        // A silent segment is added too, so that its duration still holds its place before the
        // sound that follows.
        sound.push_back(std::move(piece));
    }
    return sound;
}

} // namespace

media::Result<std::unique_ptr<MovieRecord>> MovieRecord::load(std::shared_ptr<media::MediaFile> file)
{
    using namespace media;
    auto opened = openMovieWithin(file, std::chrono::steady_clock::now() + kOpenDeadline);
    if (!opened.ok())
        return opened.failure();
    OpenedMovie parts = opened.take();
    auto movie = std::make_unique<MovieRecord>();
    // Set before the edit list and duration below, which are both counted in it. A movie without a
    // picture keeps the record's default scale.
    if (parts.decoder)
        movie->timeScale = parts.timeScale;
    // Made while parts still holds its decoder and table, which are moved into the playback
    // further down.
    const std::shared_ptr<const MovieSource> source = sourceOf(file, parts);
    movie->edits = EditList::whole(source, movie->timeScale);
    // Movie time starts at the first frame; the sound under it is the sound of the same instant.
    std::shared_ptr<AudioPlayer> audio =
        AudioPlayer::create(std::move(file), parts.audioIndex, source->mediaSecondsOf(source->startTicks),
                            parts.durationSeconds, source->table, source->tick);
    if (!parts.decoder) {
        movie->duration = toTimeValue(parts.durationSeconds, movie->timeScale);
        movie->playback = std::make_unique<Playback>(std::move(audio), parts.durationSeconds);
        return movie;
    }
    const QSize shown = parts.displaySize;
    movie->naturalBox = boxOf(shown);
    movie->duration = toTimeValue(parts.durationSeconds, movie->timeScale);
    movie->playback = std::make_unique<Playback>(std::move(parts.decoder), std::move(parts.table), parts.timeBase,
                                                 std::move(audio), parts.durationSeconds, parts.firstIndex);
    movie->playback->setDisplaySize(shown);
    return movie;
}

std::unique_ptr<MovieRecord> MovieRecord::makeEmpty()
{
    auto movie = std::make_unique<MovieRecord>();
    movie->edits = media::EditList(movie->timeScale);
    movie->playback = std::make_unique<media::Playback>(nullptr, 0.0);
    return movie;
}

std::unique_ptr<MovieRecord> MovieRecord::fromEdits(media::EditList edits)
{
    auto movie = makeEmpty();
    // Must precede setEdits, which turns units into seconds with the record's scale and doesn't
    // change it.
    movie->timeScale = edits.timeScale();
    movie->setEdits(std::move(edits), 0);
    return movie;
}

TimeValue MovieRecord::currentTime() const
{
    return std::min(toTimeValue(playback->currentSeconds(), timeScale), duration);
}

void MovieRecord::setEdits(media::EditList newEdits, TimeValue at)
{
    using namespace media;
    // Read before the reset below destroys the playback that holds it.
    const double volume = playback ? playback->volume() : 1.0;
    // The old playback lets its decoders and sound go before the new one starts its own.
    playback.reset();
    edits = std::move(newEdits);
    const QSize box = edits.box();
    naturalBox = boxOf(box);
    duration = edits.duration();
    const double seconds = static_cast<double>(duration) / timeScale;
    auto frames = std::make_unique<EditedFrames>(edits);
    std::shared_ptr<const FrameTable> table = frames->table();
    std::shared_ptr<AudioPlayer> audio = AudioPlayer::create(soundOf(edits));
    // Without a frame table the movie gets a playback of sound alone.
    if (table) {
        playback = std::make_unique<Playback>(std::move(frames), std::move(table), AVRational{1, timeScale},
                                              std::move(audio), seconds, 0);
        playback->setDisplaySize(box);
    } else {
        playback = std::make_unique<Playback>(std::move(audio), seconds);
    }
    playback->setVolume(volume);
    // A time past the new end is pulled back to it: 1500 with a duration of 900 at scale 600 seeks
    // to 1.5 seconds.
    playback->seekSeconds(static_cast<double>(std::clamp(at, 0, duration)) / timeScale, true);
}
