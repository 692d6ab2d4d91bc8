#pragma once
// Which report has a picture, and what a zone health table's rows open onto:
// read from the typed result a catalogue entry keeps beside its lines
// (GradedReport::state): the chain walk's, the SPF walk's tree, zone
// health's evidence. User-interface thread only.

#include <QString>
#include <optional>
#include <vector>

#include "gui/app_view.h"
#include "gui/pictures/picture.h"

namespace quorvane::dns::health {
struct HealthPicture;
}

namespace quorvane::gui::pictures {

// The report's picture, none for a report without one.
std::optional<Picture> picture_of(const GradedReport& report);
// The file name a saved picture suggests, without its extension:
// "example.test-chain-of-trust".
QString picture_file_stem(const GradedReport& report);
// Zone health's evidence, when the report is zone health's.
const dns::health::HealthPicture* health_of(const GradedReport& report);

// The report's findings; for zone health each finding about one server
// opens onto what that server answered to each question, below the lines
// that show the finding itself.
std::vector<catalogue::Finding> with_server_answers(const GradedReport& report);

} // namespace quorvane::gui::pictures
