#pragma once
// Saving an edited movie as one new self-contained QuickTime file.
//
// Where every segment's picture is of one kind (in practice, cut from one file) the groups of
// pictures that lie whole inside a segment are copied as they are and the frames of the groups a
// cut splits are encoded anew, so that the file holds exactly the movie's frames and no sample
// that an edit list would have to hide (SmartCutVideo.h); pictures of different kinds, and cuts
// inside the groups of a long-GOP codec other than H.264, are encoded anew whole at the movie's
// natural size. The sound is always written anew, as 16-bit PCM cut to the sample (FlatSound.h).
//
// The new file is written beside the target (beside the file a symbolic link points to, so that
// the link stays a link) and read back with the toolbox before it replaces the target; a target
// that is one of the movie's sources is safe to replace, since sources are read through their
// own open descriptors. Runs on the calling thread and blocks until the file is done.

#include "EditList.h"
#include "MovieToolbox.h"

#include <string>

namespace media {

// Writes the movie the edit list describes, with all its data, into one new self-contained
// QuickTime file that replaces targetPath only once it is whole and checked. noErr; paramErr for
// an empty movie (nothing is written); dskFulErr, wrPermErr, fnfErr or ioErr when the file cannot
// be written; readErr when a source cannot be read; invalidMovie when the new file does not read
// back as the movie. On any failure an existing target is as it was and no temporary file stays.
OSErr flattenEditList(const EditList& edits, const std::string& targetPath);

} // namespace media
