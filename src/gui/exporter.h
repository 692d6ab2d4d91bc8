#pragma once
// Exporter: writes a scan results record to a file the user picks (zone-style
// text, JSON or CSV), or copies its text to the clipboard, and reports the
// outcome in a message box. Each operation catches every failure itself; the
// record is only read. User-interface thread only.

#include <functional>
#include <string>
#include <vector>

#include "gui/clipboard.h"
#include "gui/dialogs.h"
#include "record/value.h"

namespace quorvane::gui {

class Exporter {
public:
    Exporter(Dialogs& dialogs, Clipboard& clipboard);

    // domain: as the user typed it (trimmed); written into the zone lines and
    // the JSON "domain" member.
    void export_zone_file(const record::ResultsRecord& results, const std::string& domain);
    void export_json(const record::ResultsRecord& results, const std::string& domain);
    void export_csv(const record::ResultsRecord& results, const std::string& domain);
    void copy_all_results(const record::ResultsRecord& results);
    // Asks where to save a report and writes it there: as JSON (json()) when
    // the name ends in ".json", else as its lines, one a line.
    // With evidence, also writes its text beside the report: NAME.evidence.json
    // for NAME.txt or NAME.json (an empty text: the report kept none, and no
    // such file is written).
    // name: the file name the dialog suggests ("example.com-spf-deep.txt").
    void save_report(const std::string& name, const std::vector<std::string>& lines,
                     const std::function<std::string()>& json,
                     const std::function<std::string()>& evidence = {});

    // Told the path of every file written ("Saved /home/me/example.com.json").
    std::function<void(const std::string& path)> on_saved;
    // The folder of the last file written, where the next dialog starts;
    // empty until one is (the working folder). Kept while the program runs.
    const std::string& last_folder() const { return last_folder_; }

    static std::string build_all_results_text(const record::ResultsRecord& results);
    static std::vector<std::string> _normalize_entries(const record::Value& entries);

private:
    struct Format;
    // Asks for the path, builds the content, writes it and reports.
    template <typename Build>
    void _export(const Format& format, const std::string& domain, const Build& build);
    Dialogs::SaveOffer _offer(const std::string& title, const std::string& name) const;
    void _saved(const std::string& path);

    Dialogs& dialogs_;
    Clipboard& clipboard_;
    std::string last_folder_;
};

} // namespace quorvane::gui
