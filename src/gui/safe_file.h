#pragma once
// Writing a file so that it is never lost half-way.

#include <string>
#include <string_view>

namespace quorvane::gui {

// Writes content to path, replacing the file there only once every byte is on
// disk: the content goes to a new temporary file in the same directory, is
// flushed to the disk, and then takes the target's place in one rename. A
// replaced file keeps its permission bits; a new file gets the usual ones
// (0666 less the umask). A symbolic link is followed: the file it names is
// replaced. On any failure the target is left exactly as it was, the temporary
// file is removed, and std::runtime_error says what failed and where; a
// failing flush of the new file (EIO, ENOSPC) is such a failure. Once the new
// file is in place, its folder is flushed too, but a failure there is not
// reported: the export is complete, and at worst a crash brings back the old
// file whole.
void write_file_replacing(const std::string& path, std::string_view content);

} // namespace quorvane::gui
