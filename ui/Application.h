// The application object of the counter: the title and help file of the
// program, the forms it owns (destroyed after the loop, the most recently
// created first), the standard exception box, and the seams through which
// the model reaches the user interface.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>
#include <string>

extern const char* const TitreApplication; // "TAVELO - Compteur de connexion INTERNET"
extern const char* const FichierAide;      // "Tavelo.hlp": the pages of aide/ here

class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // An exception that leaves an event handler is shown and the program
    // goes on.
    bool notify(QObject* receiver, QEvent* event) override;
};

// Installs Qt's French translation of its own texts (buttons, context
// menus, file dialogs) from the folder; false, and nothing changed, when it
// is not there.
bool ChargerTraductionQt(const QString& dossier);

// The application owns the forms made through it; the pointer is set before
// the form's construction runs and cleared when the form goes.
template <typename T> T* CreerFenetre(T*& pointeur);
void EnregistrerFenetre(std::function<void()> detruire);
// Destroys the forms, the most recently created first.
void DetruireFenetres();

// Opens a page of the help ("page.html#anchor") in the browser; a page that
// is missing is named in a message box, shown without a loop of its own.
void OuvrirPageAide(const std::string& pageEtAncre, QWidget* parent);

// The platform's standard exception box.
void MontrerException(const std::exception& e);
void MontrerErreur(const std::string& message);

// A request to end the run (a signal) that may come before the loop, while
// a question or a box waits: they are closed unanswered, and a recovery
// question is offered again at the next start.
void DemanderFinDuProgramme();
bool FinDuProgrammeDemandee();

// Fills the model's seams: the state display, the timer's early tick from
// any thread, the recovery question, the error reports (shown once the call
// that raised them has returned) and the main thread's queue, carried out
// by the event loop.
void InstallerCoutures();
void RetirerCoutures();
// Shows the error reports that wait (after the loop has ended).
void MontrerErreursEnAttente();

template <typename T> T* CreerFenetre(T*& pointeur) {
    T* fenetre = new T();
    pointeur = fenetre;
    EnregistrerFenetre([&pointeur] {
        T* f = pointeur;
        pointeur = nullptr;
        delete f;
    });
    return fenetre;
}
