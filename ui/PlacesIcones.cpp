/*
 * Tells where the tray icons are and when an X11 host may have moved them. A native event filter
 * watches the X events that Qt receives: when an icon's window gets a new parent, the filter
 * climbs from that parent towards the root and asks the server for structure events on the windows
 * it meets. A later move or resize of the icon or of a watched window starts a timer, and the
 * timer runs the caller's callback from the event loop. The one filter is held in g_veille from
 * the first successful call until the application's post routine frees it.
 */
#include "ui/PlacesIcones.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <set>

std::function<QRect(const QSystemTrayIcon*)> PlaceIcone = [](const QSystemTrayIcon* icone) {
    return icone != nullptr ? icone->geometry() : QRect();
};

namespace {

// The window that Qt makes for each icon on an X11 host.
bool WidgetIcone(const QWidget* w) {
    return w != nullptr && w->inherits("QSystemTrayIconSys");
}

class Veille : public QAbstractNativeEventFilter {
public:
    Veille(xcb_connection_t* connexion, std::function<void()> changement)
        : connexion_(connexion), changement_(std::move(changement)) {
        // A single shot of zero length waits for the event loop, so several events handled in one
        // pass end in one callback, outside the filter.
        minuterie_.setSingleShot(true);
        minuterie_.setInterval(0);
        QObject::connect(&minuterie_, &QTimer::timeout, [this] { changement_(); });
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client; without the mask such an event would
        // match no case.
        switch (e->response_type & 0x7F) {
        case XCB_REPARENT_NOTIFY: {
            // An icon docks (again): the windows that now hold it are watched.
            const auto* r = reinterpret_cast<const xcb_reparent_notify_event_t*>(e);
            // Event and window are equal when the notice comes from the window's own subscription;
            // a copy received through a parent's subscription is left out.
            if (r->event == r->window && DeNosIcones(r->window)) {
                Suivre(r->parent);
                Planifier();
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
            if (c->event == c->window && (suivies_.count(c->window) != 0 || DeNosIcones(c->window)))
                Planifier();
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(e);
            // The server may give a freed number to a new window; left in the set, that window
            // would be taken as watched already and Suivre would skip it.
            if (d->event == d->window)
                suivies_.erase(d->window);
            break;
        }
        default:
            break;
        }
        // False lets Qt handle the event as usual: the filter observes and consumes nothing.
        return false;
    }

private:
    static bool DeNosIcones(xcb_window_t fenetre) {
        return WidgetIcone(QWidget::find(static_cast<WId>(fenetre)));
    }

    // The host's windows from the icon's parent up to the root: a host
    // packs its icons by moving these, which tells the icon nothing.
    void Suivre(xcb_window_t fenetre) {
        // At most eight levels are climbed, and each costs round trips to the server.
        for (int niveau = 0; niveau < 8 && fenetre != XCB_WINDOW_NONE; ++niveau) {
            xcb_query_tree_reply_t* arbre =
                xcb_query_tree_reply(connexion_, xcb_query_tree(connexion_, fenetre), nullptr);
            // There is no reply when the window has vanished since the event; the climb ends
            // there.
            if (arbre == nullptr)
                return;
            const xcb_window_t racine = arbre->root, parent = arbre->parent;
            std::free(arbre);
            if (fenetre == racine)
                return;
            // Our own windows keep the events that Qt asked for.
            if (suivies_.count(fenetre) == 0 &&
                QWidget::find(static_cast<WId>(fenetre)) == nullptr) {
                const uint32_t masque = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                // Checked: a window gone meanwhile is no error for Qt to print.
                xcb_generic_error_t* erreur = xcb_request_check(
                    connexion_, xcb_change_window_attributes_checked(connexion_, fenetre,
                                                                     XCB_CW_EVENT_MASK, &masque));
                if (erreur != nullptr) {
                    std::free(erreur);
                    return;
                }
                // Entered only once the server has accepted the mask, so a refused window is tried
                // again at the next docking.
                suivies_.insert(fenetre);
            }
            fenetre = parent;
        }
    }

    void Planifier() {
        if (!minuterie_.isActive())
            minuterie_.start();
    }

    xcb_connection_t* connexion_;
    std::function<void()> changement_;
    QTimer minuterie_;
    std::set<xcb_window_t> suivies_;
};

std::unique_ptr<Veille> g_veille;

} // namespace

bool IconesAncrees() {
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (WidgetIcone(w) && w->isVisible() &&
            (w->windowHandle() == nullptr || !w->windowHandle()->isExposed()))
            return false;
    return true;
}

void SurveillerPlaces(std::function<void()> changement) {
    // Only the first watch counts: a later call drops its callback.
    if (g_veille != nullptr || qGuiApp == nullptr)
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    g_veille = std::make_unique<Veille>(x11->connection(), std::move(changement));
    qGuiApp->installNativeEventFilter(g_veille.get());
    // Gone with the application, while its event dispatcher still exists.
    qAddPostRoutine([] { g_veille.reset(); });
}
