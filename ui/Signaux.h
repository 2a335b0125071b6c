// SIGTERM, SIGHUP and SIGINT end the program through its ordinary shutdown:
// the handler only writes to a pipe that the event loop reads on the main
// thread.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class TSignaux : public QObject {
    Q_OBJECT

public:
    explicit TSignaux(std::function<void(int)> rappel);
    ~TSignaux() override;

private:
    void Lire();

    std::function<void(int)> rappel_;
    QSocketNotifier* notificateur_ = nullptr;
};
