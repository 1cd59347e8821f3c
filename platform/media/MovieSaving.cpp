// Saving a movie: FlattenMovie and what its results mean to a person.

#include "MovieToolbox.h"

#include "Movie.h"
#include "MovieFlattening.h"

#include <string>

#include <sys/stat.h>

OSErr FlattenMovie(Movie movie, std::int32_t, const FSSpec* file, OSType, ScriptCode, std::int32_t createFlags,
                   std::int16_t*, const unsigned char*)
{
    if (!movie || !file || file->name[0] == 0)
        return paramErr;
    const std::string path(reinterpret_cast<const char*>(file->name + 1), file->name[0]);
    struct stat existing {};
    if (!(createFlags & createMovieFileDeleteCurFile) && ::lstat(path.c_str(), &existing) == 0)
        return dupFNErr;
    // Every movie goes into the data fork, the only fork a Linux file has.
    return media::flattenEditList(movie->edits, path);
}

const char* DescribeMovieError(OSErr error)
{
    switch (error) {
    case noErr:
        return "";
    case dskFulErr:
        return "The disk is full.";
    case wrPermErr:
    case permErr:
        return "The folder or the file cannot be written to.";
    case fnfErr:
        return "The folder does not exist.";
    case dupFNErr:
        return "A file of that name exists already.";
    case paramErr:
        return "There is no movie to save.";
    default:
        return "The movie could not be written.";
    }
}
