// The common ground of the model's tests: an empty model, a fresh current
// folder (every data file is named against it), a clock set by hand, a
// known locale and a memo on the global console.
#pragma once

#include "core/Config.h"
#include "core/Console.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "platform/Locale.h"
#include "platform/Program.h"
#include "platform/RemoteAccess.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

// Every account within the ranges that the period arithmetic, the cost
// engine and the booking rely on, whatever a file held.
inline void VerifierBornes() {
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant) {
        SCOPED_TRACE("compte " + f->Nom);
        EXPECT_GE(f->Mois, 1);
        EXPECT_LE(f->Mois, 12);
        EXPECT_GE(f->UniteForfait, 1);
        EXPECT_GE(f->DebutPlein, 0);
        EXPECT_LE(f->DebutPlein, 24);
        EXPECT_GE(f->FinPlein, 0);
        EXPECT_LE(f->FinPlein, 24);
        for (int v : {f->Duree, f->Consomme, f->Report, f->DelaiConnexion, f->UniteForfait0,
                      f->Unite0, f->UnitePlein, f->UniteReduit})
            EXPECT_GE(v, 0);
        for (double v : {f->Cout, f->Prix0, f->PrixPlein, f->PrixReduit})
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_TRUE(TForfait::DateValide(f->DatePeriode));
    }
}

class ModelTest : public ::testing::Test {
protected:
    // A Friday at noon: 15 March 2002.
    ModelTest()
        : cwd_(dir_.Path()), clock_(EncodeDate(2002, 3, 15) + 0.5, 1000), scopedClock_(&clock_) {}

    void SetUp() override {
        savedLocale_ = Locale();
        TLocaleInfo locale;
        locale.DateSeparator = "/";
        locale.DecimalSeparator = '.';
        locale.LongTimeFormat = "%H:%M:%S";
        SetLocale(locale);
        ResetModel();
        // The older file is looked for in the program's folder too.
        SetProgramFile(dir_.File("tavelo"));
        // A registry of the test's own, and no remote-access service unless
        // the test has loaded one (a FakeRasService member is made before
        // SetUp runs).
        setenv("TAVELO_REGISTRY", dir_.File("registre").c_str(), 1);
        // The user's data folder, where a run without settings settles.
        setenv("XDG_DATA_HOME", dir_.File("xdg").c_str(), 1);
        if (std::getenv("TAVELO_RAS_LIBRARY") == nullptr) {
            setenv("TAVELO_RAS_LIBRARY", dir_.File("sans-service.so").c_str(), 1);
            RasUnloadLibrary();
        }
        Console.SetMemo(&memo_);
    }

    void TearDown() override {
        Console.SetMemo(nullptr);
        ResetModel();
        RasUnloadLibrary();
        unsetenv("TAVELO_RAS_LIBRARY");
        unsetenv("TAVELO_REGISTRY");
        unsetenv("XDG_DATA_HOME");
        SetProgramFile("");
        SetLocale(savedLocale_);
    }

    // Everything the console received, one line per memo line, each
    // followed by "\n".
    // The folder that a run without settings in the current folder moves to.
    std::filesystem::path UserData() const { return dir_.Path() / "xdg" / "tavelo"; }

    std::string ConsoleText() const {
        std::string text;
        for (const std::string& line : memo_.Lines())
            text += line + "\n";
        return text;
    }

    void SetNow(int year, int month, int day, int hour = 12, int min = 0, int sec = 0) {
        clock_.Set(EncodeDate(year, month, day) + EncodeTime(hour, min, sec, 0));
    }

    TempDir dir_;
    ScopedCurrentDir cwd_;
    ManualClock clock_;
    ScopedClock scopedClock_;
    TStringList memo_;
    TLocaleInfo savedLocale_;
};
