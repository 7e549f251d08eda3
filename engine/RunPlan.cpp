/*
 * Builds a run's plan as batches of actions with their names, and hands the batches back one at a
 * time. Add fills a single growing batch; Finish puts it in memory or in the spool file and notes
 * its place, which Load later uses to copy it out. A level finds its batches by its first index
 * and its count, so its actions must be added without another level's in between, and Seal must
 * close the last batch before it is loaded.
 */
#include "engine/RunPlan.h"

#include <cstring>

namespace vandrel {
namespace {

// FNV-1a: enough to tell a batch that came back changed from the one written.
std::uint64_t Check(const void* data, std::size_t size, std::uint64_t hash) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

std::uint64_t CheckBatch(const ActionBatch& batch) {
    // The hash of the actions seeds the hash of the names, so one value covers both parts in that
    // order.
    const std::uint64_t hash =
        Check(batch.actions.data(), batch.actions.size() * sizeof(PlannedAction),
              14695981039346656037ull);
    return Check(batch.names.data(), batch.names.size(), hash);
}

// Whether a batch's actions name what lies inside its names.
bool WellFormed(const ActionBatch& batch) {
    const std::size_t size = batch.names.size();
    for (const PlannedAction& action : batch.actions) {
        if (action.kind > static_cast<std::uint8_t>(ActionKind::Move) ||
            action.kind == static_cast<std::uint8_t>(ActionKind::ListingFailed) ||
            action.nameAt >= size) {
            return false;
        }
        const void* end =
            std::memchr(batch.names.data() + action.nameAt, '\0', size - action.nameAt);
        if (end == nullptr) {
            return false;
        }
        if (action.hasTarget) {
            const std::size_t targetAt =
                static_cast<std::size_t>(static_cast<const char*>(end) - batch.names.data()) + 1;
            if (targetAt >= size ||
                std::memchr(batch.names.data() + targetAt, '\0', size - targetAt) == nullptr) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::string_view ActionBatch::Name(const PlannedAction& action) const {
    return std::string_view(names.data() + action.nameAt);
}

std::string_view ActionBatch::Target(const PlannedAction& action) const {
    const std::string_view name = Name(action);
    if (!action.hasTarget) {
        return name;
    }
    return std::string_view(name.data() + name.size() + 1);
}

std::string_view PlannedLevel::SourceName() const {
    return std::string_view(names.c_str());
}

std::string_view PlannedLevel::DestName() const {
    const std::size_t end = names.find('\0');
    // Without a 0 byte both sides share the one stored name.
    return end == std::string::npos ? std::string_view(names)
                                    : std::string_view(names).substr(end + 1);
}

void PlannedLevel::SetNames(std::string_view source, std::string_view dest) {
    names.assign(source);
    // "Docs" and "docs" are kept as nine bytes with a 0 between them; equal names are stored once.
    if (dest != source) {
        names.push_back('\0');
        names.append(dest);
    }
}

RunPlan::RunPlan(std::size_t memoryBudget, std::size_t batchActions)
    : memoryBudget_(memoryBudget), batchActions_(batchActions < 1 ? 1 : batchActions) {}

void RunPlan::Add(std::size_t level, PlannedAction action, std::string_view name,
                  std::string_view target) {
    // The limits are tested before adding, so the last name may carry a batch past kBatchNames. At
    // the defaults, 5000 actions with short names become batches of 4096 and 904.
    if (!adding_.actions.empty() &&
        (addingLevel_ != level || adding_.actions.size() >= batchActions_ ||
         adding_.names.size() >= kBatchNames)) {
        Finish();
    }
    if (adding_.actions.empty()) {
        addingLevel_ = level;
        // The batch just begun will be the next one pushed to places_, so its index is the current
        // size. Later batches of the level follow it directly.
        if (levels[level].batchCount == 0) {
            levels[level].firstBatch = places_.size();
        }
    }
    action.nameAt = static_cast<std::uint32_t>(adding_.names.size());
    adding_.names.append(name);
    adding_.names.push_back('\0');
    action.hasTarget = !target.empty() && target != name;
    if (action.hasTarget) {
        adding_.names.append(target);
        adding_.names.push_back('\0');
    }
    adding_.actions.push_back(action);
}

void RunPlan::Seal(std::size_t level) {
    if (!adding_.actions.empty() && addingLevel_ == level) {
        Finish();
    }
}

void RunPlan::Finish() {
    BatchPlace place;
    place.count = static_cast<std::uint32_t>(adding_.actions.size());
    place.namesSize = static_cast<std::uint32_t>(adding_.names.size());
    const std::size_t actionBytes = adding_.actions.size() * sizeof(PlannedAction);
    // Spool is tried only when the batch would pass the budget, and memory takes it regardless if
    // that fails. The choice is made per batch: with 200 KiB kept, one of 100 KiB goes to the
    // file, while a later one of 40 KiB still fits in memory.
    if (kept_.size() + actionBytes + adding_.names.size() <= memoryBudget_ || !Spool(place)) {
        place.offset = kept_.size();
        kept_.append(reinterpret_cast<const char*>(adding_.actions.data()), actionBytes);
        kept_.append(adding_.names);
    }
    places_.push_back(place);
    ++levels[addingLevel_].batchCount;
    adding_.actions.clear();
    adding_.names.clear();
}

bool RunPlan::Spool(BatchPlace& place) {
    if (spoolUnusable_) {
        return false;
    }
    if (!spool_.IsOpen() && !spool_.Open()) {
        // No further batch is spooled after a failure, but those already in the file are still
        // read from there.
        spoolUnusable_ = true;
        return false;
    }
    std::uint64_t actionsAt = 0;
    std::uint64_t namesAt = 0;
    if (!spool_.Append(adding_.actions.data(), adding_.actions.size() * sizeof(PlannedAction),
                       actionsAt) ||
        !spool_.Append(adding_.names.data(), adding_.names.size(), namesAt)) {
        // A full disk: the rest of the plan stays in memory.
        spoolUnusable_ = true;
        return false;
    }
    // Setting the lowest bit keeps the check from being 0, which marks a batch in memory; Load
    // sets the same bit before comparing.
    place.check = CheckBatch(adding_) | 1;
    // Only the offset of the actions is kept. Load expects the names right behind them, so nothing
    // may be appended between the two.
    place.offset = actionsAt;
    return true;
}

bool RunPlan::Load(const PlannedLevel& level, std::size_t index, ActionBatch& batch) const {
    // The index is not tested here; the caller keeps it below the level's batchCount.
    const BatchPlace& place = places_[level.firstBatch + index];
    batch.actions.resize(place.count);
    batch.names.resize(place.namesSize);
    const std::size_t actionBytes = batch.actions.size() * sizeof(PlannedAction);
    if (!place.InFile()) {
        std::memcpy(batch.actions.data(), kept_.data() + place.offset, actionBytes);
        std::memcpy(batch.names.data(), kept_.data() + place.offset + actionBytes,
                    batch.names.size());
        return true;
    }
    const bool read =
        spool_.Read(place.offset, batch.actions.data(), actionBytes) &&
        spool_.Read(place.offset + actionBytes, batch.names.data(), batch.names.size());
    // Bytes from the file must match their check and be well formed before anyone reads names from
    // them. On failure the batch is emptied, so no partial action is left to carry out.
    if (!read || (CheckBatch(batch) | 1) != place.check || !WellFormed(batch)) {
        Release(batch);
        return false;
    }
    return true;
}

void RunPlan::Release(ActionBatch& batch) {
    // Swapping with empty containers gives the memory back, where clear would keep the capacity.
    std::vector<PlannedAction>().swap(batch.actions);
    std::string().swap(batch.names);
}

void RunPlan::NoteSourceFolder(const std::string& identity) {
    // Note stands first so that it runs even once an overlap is known; otherwise later folders
    // would go unrecorded and OverlapsWith could miss them.
    overlaps_ = folders_.Note(identity, FolderIdentities::kSource) || overlaps_;
}

void RunPlan::NoteDestinationFolder(const std::string& identity) {
    overlaps_ = folders_.Note(identity, FolderIdentities::kDestination) || overlaps_;
}

bool RunPlan::OverlapsWith(const RunPlan& outer) const {
    return folders_.MeetsOtherSide(outer.folders_);
}

}  // namespace vandrel
