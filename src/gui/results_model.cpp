#include "gui/results_model.h"

#include "record/normalize.h"
#include "util/text_case.h"

namespace quorvane::gui {

void ResultsModel::set_record(const record::ResultsRecord& record) {
    beginResetModel();
    sections_.clear();
    errors_.clear();
    rows_.clear();
    if (const record::Value* errors = record::map_find(record, "ERROR")) {
        for (const auto& message : record::normalize_entries(*errors)) {
            rows_.push_back({Kind::Error, static_cast<int>(errors_.size()), -1});
            errors_.push_back(QString::fromStdString(message));
        }
    } else {
        for (const auto& [key, value] : record) {
            Section section{key, util::lower(key), record::normalize_entries(value), {}, {}};
            section.shown.reserve(section.entries.size());
            section.lowered.reserve(section.entries.size());
            for (const auto& entry : section.entries) {
                section.shown.push_back(QString::fromStdString(entry));
                section.lowered.push_back(util::lower(entry));
            }
            const int index = static_cast<int>(sections_.size());
            rows_.push_back({Kind::Header, index, -1});
            rows_.push_back({Kind::None, index, -1});
            for (std::size_t i = 0; i < section.entries.size(); ++i) {
                rows_.push_back({Kind::Row, index, static_cast<int>(i)});
            }
            sections_.push_back(std::move(section));
        }
    }
    endResetModel();
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& r = row(index.row());
    if (r.kind == Kind::Error) {
        switch (role) {
        case Qt::DisplayRole:
            return errors_[static_cast<std::size_t>(r.section)];
        case KindRole:
            return static_cast<int>(r.kind);
        case KeyRole:
            return QStringLiteral("ERROR");
        case PlaceRole:
            return r.section;
        default:
            return {};
        }
    }
    const Section& section = sections_[static_cast<std::size_t>(r.section)];
    switch (role) {
    case Qt::DisplayRole:
        switch (r.kind) {
        case Kind::Header:
            return QString::fromStdString(section.key) + QStringLiteral(" Records");
        case Kind::None:
            return QStringLiteral("(none)");
        default:
            return section.shown[static_cast<std::size_t>(r.entry)];
        }
    case KindRole:
        return static_cast<int>(r.kind);
    case KeyRole:
        return QString::fromStdString(section.key);
    case EntryRole:
        return r.kind == Kind::Row
                   ? QVariant::fromValue(section.entries[static_cast<std::size_t>(r.entry)])
                   : QVariant();
    case PlaceRole:
        return r.kind == Kind::Header ? 0 : r.kind == Kind::None ? 1 : 2 + r.entry;
    default:
        return {};
    }
}

} // namespace quorvane::gui
