#pragma once

#include "platform/PrimarySelection.h"

namespace tarvane {

// PRIMARY in memory: a test makes an application own it with a text, or
// leaves it unowned. The program's own writes make it the owner.
class SimPrimarySelection final : public PrimarySelection {
public:
    static constexpr std::int64_t kProgramPid = -1;

    void own(std::int64_t pid, const QString& text)
    {
        owner_ = pid;
        text_ = text;
    }
    void disown() { owner_.reset(); }
    std::optional<std::int64_t> owner() const { return owner_; }
    const QString& text() const { return text_; }
    int reads() const { return reads_; }

    bool isOwnedBy(std::int64_t pid) override { return owner_ == pid; }
    std::optional<QString> string(qsizetype) override
    {
        ++reads_;
        return owner_ ? std::optional<QString>(text_) : std::nullopt;
    }
    void setString(const QString& text) override { own(kProgramPid, text); }
    bool ownsIt() override { return owner_ == kProgramPid; }

private:
    std::optional<std::int64_t> owner_;
    QString text_;
    int reads_ = 0;
};

} // namespace tarvane
