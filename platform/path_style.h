// How the host's paths divide into directories and names.
#pragma once

namespace qel {

// kPosix: only the forward slash separates directories; a backslash or a
// colon is a character of a name. kWindows: the backslash, the forward slash
// and the colon (a drive's, as in "c:run1") all separate.
enum class PathStyle { kPosix, kWindows };

#if defined(_WIN32)
inline constexpr PathStyle kHostPathStyle = PathStyle::kWindows;
#else
inline constexpr PathStyle kHostPathStyle = PathStyle::kPosix;
#endif

}  // namespace qel
