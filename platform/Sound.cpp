#include "platform/Sound.h"

#include <canberra.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace {

class CanberraPlayer : public SoundPlayer {
public:
    ~CanberraPlayer() override {
        if (context_ != nullptr)
            ca_context_destroy(context_);
    }

    void Play(const std::string& name) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!Open())
            return;
        struct stat st {};
        if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ca_context_play(context_, 0, CA_PROP_MEDIA_FILENAME, name.c_str(), nullptr) ==
                CA_SUCCESS)
            return;
        if (ca_context_play(context_, 0, CA_PROP_EVENT_ID, name.c_str(), nullptr) == CA_SUCCESS)
            return;
        ca_context_play(context_, 0, CA_PROP_EVENT_ID, "bell", nullptr);
    }

    void Beep(unsigned type) override {
        const char* event = "bell";
        if (type == MB_ICONEXCLAMATION)
            event = "dialog-warning";
        else if (type == MB_ICONHAND)
            event = "dialog-error";
        else if (type == MB_ICONASTERISK || type == MB_ICONQUESTION)
            event = "dialog-information";
        std::lock_guard<std::mutex> lock(mutex_);
        if (Open())
            ca_context_play(context_, 0, CA_PROP_EVENT_ID, event, nullptr);
    }

private:
    bool Open() {
        if (context_ == nullptr && !failed_) {
            if (ca_context_create(&context_) != CA_SUCCESS) {
                context_ = nullptr;
                failed_ = true;
            } else {
                ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Tavelo", nullptr);
            }
        }
        return context_ != nullptr;
    }

    std::mutex mutex_;
    ca_context* context_ = nullptr;
    bool failed_ = false;
};

CanberraPlayer g_canberra;
std::atomic<SoundPlayer*> g_player{&g_canberra};

} // namespace

void SetSoundPlayer(SoundPlayer* player) {
    g_player.store(player != nullptr ? player : &g_canberra);
}

void PlaySound(const std::string& name) {
    g_player.load()->Play(name);
}

void MessageBeep(unsigned type) {
    g_player.load()->Beep(type);
}
