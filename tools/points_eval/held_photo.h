// Where a held-out face's own photo is, and where the teacher's labels lie on it.
//
// The outline data keeps, per face, the picture the teacher labelled (faces.txt's ppm) and the
// photo it came from (faces.txt's source). Two kinds of picture differ from their photo:
// - a tight crop of the test media (an absolute source) was padded on every side until the
//   cascade found the face: the photo lies inside the picture, centred;
// - a face of tools/facedata/fetch-data's real photos (a source relative to that tool's output
//   folder, e.g. "holdout_deb/gramps_E_W_Dahlgren.png"; the face's id ends in the face box's
//   corner in the photo, "_322x133") was cut out of the photo with a margin: the picture lies
//   inside the photo, at the box's corner less the box's place in the picture.
// The evaluation fits each face on its own photo, so that the detector and the fit see what a
// user's photo shows (the whole photo, never repeated edge pixels).
#pragma once

#include <cstdlib>
#include <string>

namespace held_photo {

// The source's path: an absolute one as it is, a relative one inside facedataDir.
inline std::string SourcePath(const std::string& source, const std::string& facedataDir)
{
    if (source.empty() || source[0] == '/' || facedataDir.empty()) return source;
    return facedataDir + (facedataDir.back() == '/' ? "" : "/") + source;
}

// fetch-data's output folder: LUMVI_FACEDATA, else $XDG_CACHE_HOME/lumvi/facedata, else
// $HOME/.cache/lumvi/facedata.
inline std::string FacedataDir()
{
    if (const char* d = getenv("LUMVI_FACEDATA"); d && *d) return d;
    if (const char* c = getenv("XDG_CACHE_HOME"); c && *c) return std::string(c) + "/lumvi/facedata";
    if (const char* h = getenv("HOME"); h && *h) return std::string(h) + "/.cache/lumvi/facedata";
    return "";
}

// The picture's place in the photo: a picture pixel (x, y) is the photo's (x + dx, y + dy).
// pictureWidth and photoWidth as the engine sees them (even); left and top: the face box in the
// picture (faces.txt). False when the id of a cut face carries no box corner.
inline bool PictureOffset(const std::string& id, const std::string& source, int left, int top, int pictureWidth,
                          int photoWidth, int& dx, int& dy)
{
    dx = dy = 0;
    if (!source.empty() && source[0] != '/') {  // cut out of the photo: the id ends in "_XxY"
        const size_t us = id.rfind('_'), x = id.rfind('x');
        if (us == std::string::npos || x == std::string::npos || x < us + 2 || x + 1 >= id.size()) return false;
        char* end = nullptr;
        const long bx = strtol(id.c_str() + us + 1, &end, 10);
        if (end != id.c_str() + x) return false;
        const long by = strtol(id.c_str() + x + 1, &end, 10);
        if (*end != '\0') return false;
        dx = (int)bx - left, dy = (int)by - top;
        return dx >= 0 && dy >= 0;
    }
    if (pictureWidth > photoWidth) dx = dy = -(pictureWidth - photoWidth) / 2;  // padded on every side
    return true;
}

}  // namespace held_photo
