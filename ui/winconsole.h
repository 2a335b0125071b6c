// The console window: the trace console's memo, with a menu that clears it.
#pragma once

#include "ui/MemoLignes.h"

#include <QMainWindow>

#include <memory>

namespace Ui {
class TFormConsole;
}

class QAction;
class QMenuBar;
class QPlainTextEdit;

class TFormConsole : public QMainWindow {
    Q_OBJECT

public:
    explicit TFormConsole(QWidget* parent = nullptr);
    ~TFormConsole() override;

    QPlainTextEdit* Memo1;
    QMenuBar* MainMenu1;
    QAction* Effacer1;

public slots:
    void FormShow();
    void Effacer1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFormConsole> ui_;
    std::unique_ptr<TMemoLignes> memoLines_;
};

extern TFormConsole* FormConsole;
