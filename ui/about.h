// The about box: the program's version texts, its picture, two links to
// pages of its help and an "OK" button. The first box is the application's
// main form, never shown: closing it ends the program.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}

class QFrame;
class QLabel;
class QPushButton;
class TVersion;

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // The six version labels; a missing text leaves its label empty.
    void AfficherVersion(const TVersion& version);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Description;
    QLabel* TradeMark;
    QLabel* Copyright;
    QLabel* Societe;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* OKButton;

signals:
    // The box was closed, shown or not; the program ends its loop on the
    // first box's.
    void fermee();

public slots:
    void OKButtonClick();
    void Label1Click();
    void Label2Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void OuvrirPage(const char* page);

    std::unique_ptr<Ui::TAboutBox> ui_;
};
