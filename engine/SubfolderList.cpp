/*
 * Packs the names of many subfolders into one text, with a small record of offset and lengths for
 * each. Add appends a folder's names back to back, and the getters cut views out of that text by
 * adding up lengths. Those views point into text_, so a later Add may leave them dangling.
 */
#include "engine/SubfolderList.h"

namespace vandrel {

void SubfolderList::Reserve(std::size_t count, std::size_t nameBytes) {
    records_.reserve(count);
    text_.reserve(nameBytes);
}

void SubfolderList::Add(std::string_view sourceName, std::string_view destName,
                        std::string_view planDestName, bool destCreated) {
    Record record;
    record.at = text_.size();
    // A name is at most a few hundred bytes (255 UTF-16 units on Windows), far below 64 KiB.
    record.sourceLength = static_cast<std::uint16_t>(sourceName.size());
    text_.append(sourceName);
    const std::string_view dest = destName.empty() ? sourceName : destName;
    // An equal name is stored as length 0 and takes no text. "docs" to "Docs", planned as "old",
    // stores "docsDocsold" with lengths 4, 4 and 3.
    if (dest != sourceName) {
        record.destLength = static_cast<std::uint16_t>(dest.size());
        text_.append(dest);
    }
    if (!planDestName.empty()) {
        record.planLength = static_cast<std::uint16_t>(planDestName.size());
        text_.append(planDestName);
    }
    record.destCreated = destCreated ? 1 : 0;
    records_.push_back(record);
}

std::string_view SubfolderList::SourceName(std::size_t index) const {
    const Record& record = records_[index];
    return std::string_view(text_.data() + record.at, record.sourceLength);
}

std::string_view SubfolderList::DestName(std::size_t index) const {
    const Record& record = records_[index];
    if (record.destLength == 0) {
        return SourceName(index);
    }
    return std::string_view(text_.data() + record.at + record.sourceLength, record.destLength);
}

std::string_view SubfolderList::PlanDestName(std::size_t index) const {
    const Record& record = records_[index];
    if (record.planLength == 0) {
        return {};
    }
    // Still right without an own destination name, as destLength then adds 0.
    return std::string_view(text_.data() + record.at + record.sourceLength + record.destLength,
                            record.planLength);
}

}  // namespace vandrel
