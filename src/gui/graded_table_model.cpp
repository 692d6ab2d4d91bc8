#include "gui/graded_table_model.h"

#include <algorithm>

#include "export/formats.h"
#include "gui/check_titles.h"
#include "gui/widget_style.h"

namespace quorvane::gui {

namespace {

constexpr quintptr TOP = 0; // internal id of a finding's row; a line's is its row + 1

std::string grade_text(catalogue::Grade grade) {
    return std::string(catalogue::grade_word(grade));
}

// The check as the report names it, else its id.
const std::string& label_of(const catalogue::Finding& finding) {
    return finding.label.empty() ? finding.id : finding.label;
}

} // namespace

GradedTableModel::GradedTableModel(const std::vector<std::string>& lines,
                                   const std::vector<catalogue::Finding>& findings, QObject* parent)
    : QAbstractItemModel(parent) {
    // The lines some finding names, in order: each finding's own lines run up
    // to the next of them.
    std::vector<std::size_t> starts;
    for (const auto& finding : findings) {
        if (finding.line && *finding.line < lines.size()) {
            starts.push_back(*finding.line);
        }
    }
    std::sort(starts.begin(), starts.end());

    for (const auto& finding : findings) {
        Row row;
        row.grade = finding.grade;
        row.message = finding.message;
        const bool has_line = finding.line && *finding.line < lines.size();
        const std::string* line = has_line ? &lines[*finding.line] : nullptr;
        row.label = label_of(finding);
        row.id = finding.alias.empty() ? finding.id : finding.alias;
        row.copy_text = line != nullptr ? *line
                                        : row.label + ": " + grade_text(finding.grade) +
                                              " \u2014 " + finding.message;
        if (!finding.details.empty()) {
            // The check's own report, a line a row (a report line may hold a
            // blank line before a heading).
            for (const auto& text : finding.details) {
                std::size_t from = 0;
                for (std::size_t cut; (cut = text.find('\n', from)) != std::string::npos;
                     from = cut + 1) {
                    row.details.push_back(text.substr(from, cut - from));
                }
                row.details.push_back(text.substr(from));
            }
        } else if (has_line) {
            const auto next = std::upper_bound(starts.begin(), starts.end(), *finding.line);
            const std::size_t end = next == starts.end() ? lines.size() : *next;
            row.details.assign(lines.begin() + static_cast<std::ptrdiff_t>(*finding.line),
                               lines.begin() + static_cast<std::ptrdiff_t>(end));
        } else if (lines.size() > 1) {
            row.details.assign(lines.begin() + 1, lines.end());
        }
        if (!finding.server.empty() || !finding.address.empty()) {
            std::string where = "Server: " + finding.server;
            if (!finding.address.empty()) {
                where += finding.server.empty() ? finding.address : " (" + finding.address + ")";
            }
            row.details.push_back(std::move(where));
        }
        rows_.push_back(std::move(row));
    }
}

QModelIndex GradedTableModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= COLUMNS) {
        return {};
    }
    if (!parent.isValid()) {
        return static_cast<std::size_t>(row) < rows_.size() ? createIndex(row, column, TOP)
                                                            : QModelIndex();
    }
    if (parent.internalId() != TOP) {
        return {}; // lines have no children
    }
    const auto& details = rows_[static_cast<std::size_t>(parent.row())].details;
    if (static_cast<std::size_t>(row) >= details.size()) {
        return {};
    }
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex GradedTableModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == TOP) {
        return {};
    }
    return createIndex(static_cast<int>(child.internalId() - 1), 0, TOP);
}

int GradedTableModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return static_cast<int>(rows_.size());
    }
    if (parent.internalId() != TOP || parent.column() != 0) {
        return 0;
    }
    return static_cast<int>(rows_[static_cast<std::size_t>(parent.row())].details.size());
}

int GradedTableModel::columnCount(const QModelIndex&) const {
    return COLUMNS;
}

QVariant GradedTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    if (index.internalId() != TOP) {
        const Row& row = rows_[static_cast<std::size_t>(index.internalId() - 1)];
        const QString text = index.column() == CHECK
                                 ? qstr(row.details[static_cast<std::size_t>(index.row())])
                                 : QString();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case CopyTextRole:
            return text;
        case DetailRole:
            return true;
        default:
            return {};
        }
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case CHECK:
            // The readable title beside the id; the id alone stays in JSON.
            return qstr(check_title(row.label));
        case GRADE:
            return qstr(grade_text(row.grade));
        default:
            return qstr(row.message);
        }
    case Qt::ToolTipRole:
        return index.column() == FINDING ? QVariant(qstr(row.message)) : QVariant();
    case GradeRole:
        return static_cast<int>(row.grade);
    case CopyTextRole:
        return qstr(row.copy_text);
    case DetailRole:
        return false;
    default:
        return {};
    }
}

std::string GradedTableModel::finding_json(int row) const {
    const Row& at = rows_.at(static_cast<std::size_t>(row));
    return "{\"id\": " + exporting::json_string(at.id) +
           ", \"grade\": " + exporting::json_string(grade_text(at.grade)) +
           ", \"message\": " + exporting::json_string(at.message) + "}";
}

QVariant GradedTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case CHECK:
        return QStringLiteral("Check");
    case GRADE:
        return QStringLiteral("Grade");
    case FINDING:
        return QStringLiteral("Finding");
    default:
        return {};
    }
}

Qt::ItemFlags GradedTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.internalId() != TOP) {
        flags |= Qt::ItemNeverHasChildren;
    }
    return flags;
}

} // namespace quorvane::gui
