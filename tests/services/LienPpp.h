// A link that stands for a PPP unit where the kernel has no PPP driver: a
// tun interface whose link type says ARPHRD_PPP, as a ppp unit's does. It
// lasts as long as the descriptor, unless made persistent.
#pragma once

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

// The descriptor of the link, or -1. Without ppp, the link keeps the type
// of a plain tun interface.
inline int FaireLien(const char* nom, bool ppp, bool persistant = false) {
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, nom, IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &ifr) != 0 || (ppp && ioctl(fd, TUNSETLINK, ARPHRD_PPP) != 0) ||
        (persistant && ioctl(fd, TUNSETPERSIST, 1) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}
