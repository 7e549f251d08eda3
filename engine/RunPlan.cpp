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

RunPlan::RunPlan(std::size_t memoryBudget, std::size_t batchActions)
    : memoryBudget_(memoryBudget), batchActions_(batchActions < 1 ? 1 : batchActions) {}

void RunPlan::Add(std::size_t level, PlannedAction action, std::string_view name,
                  std::string_view target) {
    std::vector<ActionBatch>& batches = levels[level].batches;
    if (batches.empty() || batches.back().spooled ||
        batches.back().actions.size() >= batchActions_) {
        if (!batches.empty()) {
            Finish(batches.back());
        }
        batches.emplace_back();
    }
    ActionBatch& batch = batches.back();
    action.nameAt = static_cast<std::uint32_t>(batch.names.size());
    batch.names.append(name);
    batch.names.push_back('\0');
    action.hasTarget = !target.empty() && target != name;
    if (action.hasTarget) {
        batch.names.append(target);
        batch.names.push_back('\0');
    }
    batch.actions.push_back(action);
}

void RunPlan::Seal(std::size_t level) {
    std::vector<ActionBatch>& batches = levels[level].batches;
    if (!batches.empty()) {
        Finish(batches.back());
    }
}

void RunPlan::Finish(ActionBatch& batch) {
    if (batch.spooled) {
        return;
    }
    const std::size_t size = batch.actions.size() * sizeof(PlannedAction) + batch.names.size();
    if (inMemory_ + size > memoryBudget_ && Spool(batch)) {
        return;
    }
    // Kept: exactly the room it needs, not what doubling left over.
    batch.actions.shrink_to_fit();
    batch.names.shrink_to_fit();
    inMemory_ += size;
}

bool RunPlan::Spool(ActionBatch& batch) {
    if (spoolUnusable_) {
        return false;
    }
    if (!spool_.IsOpen() && !spool_.Open()) {
        spoolUnusable_ = true;
        return false;
    }
    std::uint64_t actionsAt = 0;
    std::uint64_t namesAt = 0;
    if (!spool_.Append(batch.actions.data(), batch.actions.size() * sizeof(PlannedAction),
                       actionsAt) ||
        !spool_.Append(batch.names.data(), batch.names.size(), namesAt)) {
        // A full disk: the rest of the plan stays in memory.
        spoolUnusable_ = true;
        return false;
    }
    batch.check = CheckBatch(batch);
    batch.offset = actionsAt;
    batch.count = static_cast<std::uint32_t>(batch.actions.size());
    batch.namesSize = static_cast<std::uint32_t>(batch.names.size());
    batch.spooled = true;
    Release(batch);
    return true;
}

bool RunPlan::Load(ActionBatch& batch) const {
    if (!batch.spooled) {
        return true;
    }
    batch.actions.resize(batch.count);
    batch.names.resize(batch.namesSize);
    const std::size_t actionBytes = batch.actions.size() * sizeof(PlannedAction);
    const bool read =
        spool_.Read(batch.offset, batch.actions.data(), actionBytes) &&
        spool_.Read(batch.offset + actionBytes, batch.names.data(), batch.names.size());
    if (!read || CheckBatch(batch) != batch.check || !WellFormed(batch)) {
        Release(batch);
        return false;
    }
    return true;
}

void RunPlan::Release(ActionBatch& batch) {
    std::vector<PlannedAction>().swap(batch.actions);
    std::string().swap(batch.names);
}

void RunPlan::NoteSourceFolder(const std::string& identity) {
    overlaps_ = folders_.Note(identity, FolderIdentities::kSource) || overlaps_;
}

void RunPlan::NoteDestinationFolder(const std::string& identity) {
    overlaps_ = folders_.Note(identity, FolderIdentities::kDestination) || overlaps_;
}

bool RunPlan::OverlapsWith(const RunPlan& outer) const {
    return folders_.MeetsOtherSide(outer.folders_);
}

}  // namespace vandrel
