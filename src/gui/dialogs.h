#pragma once
// The modal boxes and the save-file dialog, behind one small interface so that
// tests answer them without blocking and see what was shown.

#include <optional>
#include <string>
#include <vector>

namespace quorvane::gui {

class Dialogs {
public:
    struct FileType {
        std::string label;   // "CSV Files"
        std::string pattern; // "*.csv"
    };

    virtual ~Dialogs() = default;

    virtual void information(const std::string& title, const std::string& text) = 0;
    virtual void warning(const std::string& title, const std::string& text) = 0;
    virtual void error(const std::string& title, const std::string& text) = 0;

    // What a save dialog says and suggests: its title ("Export JSON") and
    // the path it starts with (a name, "example.com.json", in the folder
    // last saved to; a bare name: the working folder).
    struct SaveOffer {
        std::string title;
        std::string suggested;
    };

    // Asks where to save. default_extension (".csv") is added to a name typed
    // without one, and replacing an existing file is confirmed by the dialog.
    // Returns no value when the user cancelled; may throw when the dialog fails.
    virtual std::optional<std::string> save_file_name(const std::string& default_extension,
                                                      const std::vector<FileType>& types,
                                                      const SaveOffer& offer) = 0;
};

} // namespace quorvane::gui
