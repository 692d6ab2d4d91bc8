#include "gui/exporter.h"

#include <exception>
#include <filesystem>

#include "export/check_json.h"
#include "export/formats.h"
#include "gui/safe_file.h"
#include "record/normalize.h"

namespace quorvane::gui {

struct Exporter::Format {
    const char* title;
    const char* extension;
    std::vector<Dialogs::FileType> types;
    const char* success;
    const char* failure; // the failure's message follows
};

namespace {

// Zone and JSON files use the platform's text line ending.
constexpr const char* TEXT_EOL = "\n";

} // namespace

Exporter::Exporter(Dialogs& dialogs, Clipboard& clipboard)
    : dialogs_(dialogs), clipboard_(clipboard) {}

Dialogs::SaveOffer Exporter::_offer(const std::string& title, const std::string& name) const {
    return {title,
            last_folder_.empty() ? name : (std::filesystem::path(last_folder_) / name).string()};
}

void Exporter::_saved(const std::string& path) {
    const std::filesystem::path written = std::filesystem::absolute(path);
    last_folder_ = written.parent_path().string();
    if (on_saved) {
        on_saved(written.string());
    }
}

template <typename Build>
void Exporter::_export(const Format& format, const std::string& domain, const Build& build) {
    try {
        const auto path = dialogs_.save_file_name(
            format.extension, format.types,
            _offer(format.title,
                   (domain.empty() ? std::string("results") : domain) + format.extension));
        if (!path || path->empty()) {
            return; // cancelled: no file, no message
        }
        write_file_replacing(*path, build());
        _saved(*path);
        dialogs_.information("Export Complete", format.success);
    } catch (const std::exception& e) {
        dialogs_.error("Error", std::string(format.failure) + e.what());
    }
}

void Exporter::export_zone_file(const record::ResultsRecord& results, const std::string& domain) {
    const Format format{"Export Zone File",
                        ".zone",
                        {{"Zone Files", "*.zone"}, {"All Files", "*.*"}},
                        "Zone file exported successfully.",
                        "Failed to export zone file:\n"};
    _export(format, domain, [&] { return exporting::zone_text(results, domain, TEXT_EOL); });
}

void Exporter::export_json(const record::ResultsRecord& results, const std::string& domain) {
    const Format format{"Export JSON",
                        ".json",
                        {{"JSON Files", "*.json"}, {"All Files", "*.*"}},
                        "JSON exported successfully.",
                        "Failed to export JSON:\n"};
    _export(format, domain, [&] { return exporting::json_text(results, domain, TEXT_EOL); });
}

void Exporter::export_csv(const record::ResultsRecord& results, const std::string& domain) {
    const Format format{"Export CSV",
                        ".csv",
                        {{"CSV Files", "*.csv"}, {"All Files", "*.*"}},
                        "CSV exported successfully.",
                        "Failed to export CSV:\n"};
    _export(format, domain, [&] { return exporting::csv_text(results); });
}

void Exporter::save_report(const std::string& name, const std::vector<std::string>& lines,
                           const std::function<std::string()>& json,
                           const std::function<std::string()>& evidence) {
    try {
        const auto path = dialogs_.save_file_name(
            ".txt", {{"Text Files", "*.txt"}, {"JSON Files", "*.json"}, {"All Files", "*.*"}},
            _offer(evidence ? "Save Report with Evidence" : "Save Report", name));
        if (!path || path->empty()) {
            return; // cancelled: no file, no message
        }
        write_file_replacing(*path,
                             path->ends_with(".json") ? json() : exporting::report_text(lines));
        _saved(*path);
        if (evidence) {
            const std::string text = evidence();
            if (text.empty()) {
                dialogs_.warning("Report Saved",
                                 "Report saved; this report kept no evidence to save beside it.");
                return;
            }
            std::filesystem::path beside(*path);
            beside.replace_extension(".evidence.json");
            write_file_replacing(beside.string(), text);
            dialogs_.information("Report Saved", "Report and its evidence saved successfully.");
            return;
        }
        dialogs_.information("Report Saved", "Report saved successfully.");
    } catch (const std::exception& e) {
        dialogs_.error("Error", std::string("Failed to save the report:\n") + e.what());
    }
}

void Exporter::copy_all_results(const record::ResultsRecord& results) {
    try {
        clipboard_.set_text(build_all_results_text(results));
        dialogs_.information("Copied", "All results copied to clipboard.");
    } catch (const std::exception& e) {
        dialogs_.error("Error", std::string("Failed to copy results:\n") + e.what());
    }
}

std::string Exporter::build_all_results_text(const record::ResultsRecord& results) {
    return exporting::build_all_results_text(results);
}

std::vector<std::string> Exporter::_normalize_entries(const record::Value& entries) {
    return record::normalize_entries(entries);
}

} // namespace quorvane::gui
