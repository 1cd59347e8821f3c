#include "Movie.h"

#include "MovieOpening.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

TimeValue toTimeValue(double seconds, TimeScale scale)
{
    const double value = std::round(seconds * scale);
    return static_cast<TimeValue>(std::clamp(value, 0.0, static_cast<double>(std::numeric_limits<TimeValue>::max())));
}

} // namespace

media::Result<std::unique_ptr<MovieRecord>> MovieRecord::load(std::shared_ptr<media::MediaFile> file)
{
    using namespace media;
    auto opened = openMovieWithin(file, std::chrono::steady_clock::now() + kOpenDeadline);
    if (!opened.ok())
        return opened.error();
    OpenedMovie parts = opened.take();
    auto movie = std::make_unique<MovieRecord>();
    std::shared_ptr<AudioPlayer> audio = AudioPlayer::create(std::move(file), parts.audioIndex);
    if (!parts.decoder) {
        movie->duration = toTimeValue(parts.durationSeconds, movie->timeScale);
        movie->playback = std::make_unique<Playback>(std::move(audio), parts.durationSeconds);
        return movie;
    }
    const QSize shown = parts.displaySize;
    movie->naturalBox = Rect{0, 0, static_cast<std::int16_t>(shown.height()), static_cast<std::int16_t>(shown.width())};
    movie->timeScale = parts.timeScale;
    movie->duration = toTimeValue(parts.durationSeconds, movie->timeScale);
    movie->playback = std::make_unique<Playback>(std::move(parts.decoder), std::move(parts.table), parts.timeBase,
                                                 std::move(audio), parts.durationSeconds, parts.firstIndex);
    movie->playback->setDisplaySize(shown);
    return movie;
}

std::unique_ptr<MovieRecord> MovieRecord::makeEmpty()
{
    auto movie = std::make_unique<MovieRecord>();
    movie->playback = std::make_unique<media::Playback>(nullptr, 0.0);
    return movie;
}
