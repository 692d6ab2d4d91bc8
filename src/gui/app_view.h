#pragma once
// What the controller asks of the window: the commands' visible effects,
// named by what they show rather than by widget. The controller holds an
// AppView and no widget, so it can be run and tested with a fake one.
//
// Everything here is called on the user-interface thread.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/check_result.h"
#include "dns/checks/grade.h"
#include "evidence/evidence.h"
#include "record/value.h"

namespace quorvane::gui {

// A report whose lines may carry grades: grades is empty or holds one entry
// per line (none for a line without a grade). The tools view colours a
// graded line by its grade.
// A catalogue entry's report also carries what Save Report writes: the
// entry's id, whether it grades, and its findings.
struct GradedReport {
    std::vector<std::string> lines;
    std::vector<std::optional<dns::checks::Grade>> grades;
    std::string kind{};
    std::string domain{};
    bool graded = false;
    std::vector<catalogue::Finding> findings{};
    // Every exchange the report had with a server (a catalogue entry's
    // report), for Save Report with Evidence.
    std::shared_ptr<evidence::Evidence> evidence{};
    // The entry's typed result beside its lines (catalogue::CheckResult::
    // state), which the tools view draws a picture of.
    std::any state{};
};

class AppView {
public:
    virtual ~AppView() = default;

    // name: "dns" (the results view) or "advanced" (the advanced tools view).
    virtual void show_view(const std::string& name) = 0;
    virtual void set_footer_text(const std::string& text) = 0;
    // The four entries about the scan record (zone, JSON, CSV, copy).
    virtual void set_export_enabled(bool enabled) = 0;
    virtual void set_save_report_enabled(bool enabled) = 0;

    // The scan's controls and progress.
    virtual void set_scan_busy(bool busy) = 0;
    virtual void set_scan_progress(int done, int total) = 0;
    virtual void show_results(std::shared_ptr<const record::ResultsRecord> results) = 0;
    // A line of its own under the domain field about the name a scan took
    // ("Scanning www.example.com, the host of the URL '...'"); empty: none.
    virtual void show_scan_note(const std::string& note) = 0;
    virtual void show_spf_result(bool pass, const std::vector<std::string>& messages) = 0;

    // Shows a report in the tools view (without bringing it forward).
    virtual void show_report(const GradedReport& report) = 0;
    // The text of the "Selectors:" field that DKIM Scan reads.
    virtual std::string dkim_selectors() const = 0;
};

} // namespace quorvane::gui
