// Where the tray host put each notification icon, and when that may have
// changed. An X11 host (XEmbed) tells Qt the icons' places; a
// StatusNotifierItem host tells nothing and orders the icons itself.
#pragma once

#include <QRect>

#include <functional>

class QSystemTrayIcon;

// The icon's place on the screen; empty when the host does not tell.
// Replaced by tests.
extern std::function<QRect(const QSystemTrayIcon*)> PlaceIcone;

// False while an icon shown on an X11 host is not docked yet: its place
// is then only where Qt made its window, not where the host puts it.
bool IconesAncrees();

// Calls changement, once for a burst and from the event loop, whenever the
// host may have moved the icons: an icon docks or docks again (a new
// host), or the host moves or resizes the windows that hold them. Only on
// X11; elsewhere it is never called. The first call sets the watch for the
// rest of the run.
void SurveillerPlaces(std::function<void()> changement);
