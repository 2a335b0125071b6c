// The common ground of the forms' tests: the model's fixture (a fresh
// folder, a clock set by hand, a registry of the test's own), with the
// fake remote-access service, sounds and program starts recorded instead
// of played or run, and a notification area that is there.
#pragma once

#include "platform/Shell.h"
#include "platform/Sound.h"
#include "tests/support/FakeRasService.h"
#include "tests/support/ModelFixture.h"
#include "ui/Etat.h"
#include "ui/tavdial.h"

#include <QApplication>
#include <QSize>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class SonsEnregistres : public SoundPlayer {
public:
    void Play(const std::string& name) override { joues.push_back(name); }
    void Beep(unsigned type) override { bips.push_back(type); }
    std::vector<std::string> joues;
    std::vector<unsigned> bips;
};

class FormsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        SetSoundPlayer(&sons_);
        SetProgramStarter([this](const std::string& path) {
            demarres_.push_back(path);
            return true;
        });
        SetShellOpener([this](const std::string& cible) {
            ouverts_.push_back(cible);
            return true;
        });
        ReinitialiserEtat();
        ZoneNotificationPresente = [] { return true; };
        TailleEcran = [] { return QSize(1280, 1024); };
    }

    void TearDown() override {
        ReinitialiserEtat();
        SetProgramStarter(nullptr);
        SetShellOpener(nullptr);
        SetSoundPlayer(nullptr);
        ModelTest::TearDown();
    }

    // Runs the calls that the event loop would carry out now.
    static void Traiter() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Runs the event loop until the condition holds, within a bounded time.
    static bool TraiterJusqua(const std::function<bool()>& condition) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > fin)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    FakeRasService ras_{FAKE_RAS_PATH};
    SonsEnregistres sons_;
    std::vector<std::string> demarres_;
    std::vector<std::string> ouverts_;
};
