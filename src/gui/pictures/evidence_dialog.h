#pragma once
// What one name server answered to each question zone health asked it: one
// row per question (question, transport, status, RCODE, flags), its records
// beneath it. Read from the evidence (dns/health/delegation_view.h); Escape
// or Close closes it.

#include <QDialog>
#include <QTreeWidget>
#include <vector>

#include "dns/health/delegation_view.h"
#include "gui/palette.h"

namespace quorvane::gui::pictures {

class EvidenceDialog : public QDialog {
public:
    EvidenceDialog(QWidget* parent, const QString& server,
                   const std::vector<dns::health::EvidenceAnswer>& answers, const Palette& theme);

    QTreeWidget* table;
};

} // namespace quorvane::gui::pictures
