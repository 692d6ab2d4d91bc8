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
    void save_report(const std::vector<std::string>& lines,
                     const std::function<std::string()>& json,
                     const std::function<std::string()>& evidence = {});

    static std::string build_all_results_text(const record::ResultsRecord& results);
    static std::vector<std::string> _normalize_entries(const record::Value& entries);

private:
    struct Format;
    // Asks for the path, builds the content, writes it and reports.
    template <typename Build> void _export(const Format& format, const Build& build);

    Dialogs& dialogs_;
    Clipboard& clipboard_;
};

} // namespace quorvane::gui
