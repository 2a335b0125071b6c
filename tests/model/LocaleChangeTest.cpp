// Starts under one locale after another: what the last run saved loads
// whole, no period closes, and every text the model writes is whole
// characters that read back.
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "tests/support/ModelFixture.h"
#include "tests/support/TestLocales.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct WrittenForm {
    const char* locale;
    const char* date; // DatePeriode, 1 March 2002, as that locale saves it
    const char* cost; // Cout, 12.5
};

const WrittenForm kForms[] = {
    {"de_DE", "01.03.2002", "12,5"}, {"fr_FR", "01/03/2002", "12,5"},
    {"C", "01/03/2002", "12.5"},     {"en_US", "01/03/2002", "12.5"},
    {"ja_JP", "01/03/2002", "12.5"}, {"nb_NO", "01.03.2002", "12,5"},
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

class LocaleChangeTest : public ModelTest {
protected:
    // A load on an empty folder, as the first start under a locale: it
    // takes the locale's holiday separator and reads nothing.
    void Start() {
        ResetModel();
        LireConfig();
    }

    // An account in the middle of its period (the clock says 15 March
    // 2002, the month runs from the 1st), with figures that have decimals,
    // an entry linked to it and two holidays.
    static void MakeModel() {
        TForfait* f = new TForfait("Net");
        f->DatePeriode = EncodeDate(2002, 3, 1);
        f->Duree = 36000;
        f->Consomme = 5400;
        f->FReport = true;
        f->Report = 600;
        f->Cout = 12.5;
        f->Prix0 = 0.15;
        f->PrixPlein = 1.25;
        f->PrixReduit = 0.75;
        new TConnexion("Modem");
        TConnexion::Chercher("Modem")->SetCompte(f);
        const std::string sep(1, SeparateurDate);
        TStringList lignes;
        lignes.Add("25" + sep + "12");
        lignes.Add("24" + sep + "12" + sep + "2002");
        FeriesDepuisLignes(&lignes);
    }

    void ExpectModel() const {
        const TForfait* f = TForfait::Chercher("Net");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 3, 1));
        EXPECT_EQ(f->Duree, 36000);
        EXPECT_EQ(f->Consomme, 5400);
        EXPECT_EQ(f->Report, 600);
        EXPECT_EQ(f->Cout, 12.5);
        EXPECT_EQ(f->Prix0, 0.15);
        EXPECT_EQ(f->PrixPlein, 1.25);
        EXPECT_EQ(f->PrixReduit, 0.75);
        const TConnexion* c = TConnexion::Chercher("Modem");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetCompte(), f);
        ASSERT_EQ(NbFeries, 2);
        EXPECT_EQ(DatesFeries[0], EncodeDate(1900, 12, 25));
        EXPECT_EQ(DatesFeries[1], EncodeDate(2002, 12, 24));
        // No closure: no monthly line, no save of the moved period.
        EXPECT_FALSE(dir_.Exists(FichierMensuel));
    }

    void ExpectWrittenForm(const WrittenForm& form) const {
        EXPECT_TRUE(IsUtf8(dir_.Read("tavelo.cfg")));
        const TIniFile ini(FichierConfig);
        EXPECT_EQ(ini.ReadString("Compte Net", "DatePeriode", ""), form.date);
        EXPECT_EQ(ini.ReadString("Compte Net", "Cout", ""), form.cost);
    }
};

TEST_F(LocaleChangeTest, AccountInMidPeriodLoadsWholeUnderEveryOtherLocale) {
    for (const WrittenForm& writer : kForms) {
        for (const WrittenForm& reader : kForms) {
            if (&writer == &reader)
                continue;
            SCOPED_TRACE(std::string("saved under ") + writer.locale + ", loaded under " +
                         reader.locale);
            std::remove(FichierConfig);
            std::remove(FichierMensuel);
            {
                ScopedUserLocale user(writer.locale);
                if (!user.Available())
                    GTEST_SKIP() << user.Why();
                Start();
                MakeModel();
                EcrireConfig();
                ExpectWrittenForm(writer);
            }
            {
                ScopedUserLocale user(reader.locale);
                if (!user.Available())
                    GTEST_SKIP() << user.Why();
                ResetModel();
                LireConfig();
                ExpectModel();
                ExpectWrittenForm(writer); // the load saved nothing
                // And back: the reader's save loads under the writer's locale.
                EcrireConfig();
                ExpectWrittenForm(reader);
            }
            {
                ScopedUserLocale user(writer.locale);
                ResetModel();
                LireConfig();
                ExpectModel();
            }
        }
    }
}

// The connection journal and the holiday lines hold whole characters
// under any locale, and their dates and times read back under it.
TEST_F(LocaleChangeTest, JournalAndHolidayLinesReadBackUnderEveryLocale) {
    const TDateTime debut = EncodeDate(2002, 3, 15) + EncodeTime(9, 5, 7, 0);
    for (const std::string& name : TestLocaleNames()) {
        SCOPED_TRACE(name);
        ScopedUserLocale user(name);
        if (!user.Available())
            GTEST_SKIP() << user.Why();
        std::remove(FichierConnexions);
        dir_.Write("tavelo.cfg", "[Feries]\nnb=2\nF0=360\nF1=" +
                                     std::to_string(static_cast<int>(EncodeDate(2002, 12, 24))) +
                                     "\n");
        Console.Effacer();
        ResetModel();
        LireConfig();
        JournalConnexions = true;
        TForfait* f = new TForfait("Net");
        f->DatePeriode = EncodeDate(2002, 3, 1);
        f->AjouterConnexion(0, 0, debut, debut + 600.0 / 86400);

        const std::string journal = dir_.Read(FichierConnexions);
        EXPECT_TRUE(IsUtf8(journal));
        const std::vector<std::string> fields = Fields(journal);
        ASSERT_GE(fields.size(), 2u) << journal;
        TDateTime date = -1, time = -1;
        EXPECT_TRUE(TryStrToDate(fields[0], date));
        EXPECT_EQ(date, EncodeDate(2002, 3, 15));
        EXPECT_TRUE(TryStrToTime(fields[1], time));
        EXPECT_NEAR(time, EncodeTime(9, 5, 7, 0), 1e-12);

        TStringList lignes;
        FeriesVersLignes(&lignes);
        ASSERT_EQ(lignes.Count(), 2);
        for (int i = 0; i < lignes.Count(); ++i) {
            EXPECT_TRUE(IsUtf8(lignes.Get(i)));
            EXPECT_NE(lignes.Get(i).find(SeparateurDate), std::string::npos) << lignes.Get(i);
        }
        FeriesDepuisLignes(&lignes);
        ASSERT_EQ(NbFeries, 2);
        EXPECT_EQ(DatesFeries[0], EncodeDate(1900, 12, 25));
        EXPECT_EQ(DatesFeries[1], EncodeDate(2002, 12, 24));
        EXPECT_EQ(ConsoleText(), ""); // no line rejected
    }
}

} // namespace
