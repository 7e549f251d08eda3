#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/MirrorHost.h"
#include "report/ActionLine.h"

namespace vandrel::testing {

// A run's host that records what the run showed: message boxes, the summary, the progress bar,
// the locked controls and the action lines.
class RecordingHost : public MirrorHost {
  public:
    MirrorSettings settings;
    std::vector<std::pair<std::string, MessageStyle>> messages;
    std::vector<std::string> summaries;
    std::vector<std::int64_t> ranges;
    std::int64_t position = 0;
    std::int64_t maxPosition = 0;
    std::vector<bool> enableCalls;
    std::string actions;                // action lines, each ended by '\n'
    std::vector<ActionRecord> records;  // the same actions as the engine told them
    int readControlsCalls = 0;
    ExclusionSettings exclusions;
    std::vector<std::vector<ExclusionCount>> exclusionCounts;  // each ShowExclusions call

    MirrorSettings ReadControls() override {
        ++readControlsCalls;
        return settings;
    }
    ExclusionSettings ReadExclusions() override { return exclusions; }
    void ShowExclusions(const std::vector<ExclusionCount>& counts) override {
        exclusionCounts.push_back(counts);
    }
    // Yes/No questions (the deletion guard) are answered with this.
    MessageResult yesNoAnswer = MessageResult::Yes;
    MessageResult ShowMessage(const std::string& text, MessageStyle style) override {
        messages.emplace_back(text, style);
        if (style == MessageStyle::YesNoWarning || style == MessageStyle::YesNoQuestion) {
            return yesNoAnswer;
        }
        return MessageResult::Ok;
    }
    // Called between the plan and the act phase, where the run asks about its deletions.
    std::function<void()> beforeConfirm;
    bool ConfirmDeletions(const DeletionPlan& plan) override {
        if (beforeConfirm) {
            beforeConfirm();
        }
        return MirrorHost::ConfirmDeletions(plan);
    }
    std::vector<ReplacementPlan> replacementPlans;  // each ConfirmReplacements call
    bool ConfirmReplacements(const ReplacementPlan& plan) override {
        replacementPlans.push_back(plan);
        return MirrorHost::ConfirmReplacements(plan);
    }
    // Called with the plan before any change; without it every plan is accepted.
    std::function<bool(const PlanPreview&)> confirmPlan;
    bool ConfirmPlan(const PlanPreview& preview) override {
        return !confirmPlan || confirmPlan(preview);
    }
    void ShowSummary(const std::string& text) override { summaries.push_back(text); }
    void SetProgressRange(std::int64_t upper) override { ranges.push_back(upper); }
    void SetProgressPosition(std::int64_t value) override {
        EXPECT_TRUE(value == 0 || value >= position) << "the bar went back from " << position;
        position = value;
        if (position > maxPosition) {
            maxPosition = position;
        }
    }
    void EnableRunControls(bool enabled) override { enableCalls.push_back(enabled); }
    void EchoAction(const ActionRecord& record) override {
        records.push_back(record);
        actions += report::ActionLine(record);
        actions += '\n';
    }

    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : messages) {
            texts.push_back(message.first);
        }
        return texts;
    }
};

}  // namespace vandrel::testing
