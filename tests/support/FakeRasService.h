// Loads the fake remote-access service for a test: the platform binds to
// it at its next call, and the test scripts it through its control side.
#pragma once

#include "platform/RemoteAccess.h"
#include "tests/fakeras/FakeRas.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

// Points the process at a substitute library through an environment variable, then opens the same
// path itself to reach the control functions. dlopen hands back the already loaded object for a
// path that is open, so calls through these pointers act on the same state the platform sees. The
// variable is process-wide, so keep one instance alive at a time.
class FakeRasService {
public:
    explicit FakeRasService(const std::string& path) {
        setenv("TAVELO_RAS_LIBRARY", path.c_str(), 1);
        RasUnloadLibrary();
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps
        // the library's names out of global lookup, hence the dlsym on this handle.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr)
            throw std::runtime_error(dlerror());
        Bind(Reinitialiser, "FakeRas_Reinitialiser");
        Bind(AjouterEntree, "FakeRas_AjouterEntree");
        Bind(AjouterConnexion, "FakeRas_AjouterConnexion");
        Bind(RetirerConnexions, "FakeRas_RetirerConnexions");
        Bind(FixerEtat, "FakeRas_FixerEtat");
        Bind(AccepterTailles, "FakeRas_AccepterTailles");
        Bind(FixerRefus, "FakeRas_FixerRefus");
        Bind(FixerEchec, "FakeRas_FixerEchec");
        Bind(NombreEssais, "FakeRas_NombreEssais");
        Bind(Essai, "FakeRas_Essai");
        Bind(OublierEssais, "FakeRas_OublierEssais");
        Bind(NombreRaccrochages, "FakeRas_NombreRaccrochages");
        Bind(DernierRaccrochage, "FakeRas_DernierRaccrochage");
        Bind(RaccrocherRetire, "FakeRas_RaccrocherRetire");
        Bind(NombreNotifications, "FakeRas_NombreNotifications");
        Bind(Signaler, "FakeRas_Signaler");
        Bind(FixerAvantEnumeration, "FakeRas_FixerAvantEnumeration");
        Bind(FixerParametres, "FakeRas_FixerParametres");
        Bind(FixerAvantStatut, "FakeRas_FixerAvantStatut");
        // Needs the pointer bound above; clears state left over if the library was already loaded.
        Reinitialiser();
    }

    // The reset comes first because its code lives in the library that dlclose may unmap. The
    // variable is removed, not restored to an earlier value.
    ~FakeRasService() {
        Reinitialiser();
        RasUnloadLibrary();
        dlclose(handle_);
        unsetenv("TAVELO_RAS_LIBRARY");
    }

    // A copy would close the same handle twice.
    FakeRasService(const FakeRasService&) = delete;
    FakeRasService& operator=(const FakeRasService&) = delete;

    // These pointers lead into the library, so no saved copy may be called after destruction.
    PFN_FakeRas_Reinitialiser Reinitialiser = nullptr;
    PFN_FakeRas_AjouterEntree AjouterEntree = nullptr;
    PFN_FakeRas_AjouterConnexion AjouterConnexion = nullptr;
    PFN_FakeRas_RetirerConnexions RetirerConnexions = nullptr;
    PFN_FakeRas_FixerEtat FixerEtat = nullptr;
    PFN_FakeRas_AccepterTailles AccepterTailles = nullptr;
    PFN_FakeRas_FixerRefus FixerRefus = nullptr;
    PFN_FakeRas_FixerEchec FixerEchec = nullptr;
    PFN_FakeRas_NombreEssais NombreEssais = nullptr;
    PFN_FakeRas_Essai Essai = nullptr;
    PFN_FakeRas_OublierEssais OublierEssais = nullptr;
    PFN_FakeRas_NombreRaccrochages NombreRaccrochages = nullptr;
    PFN_FakeRas_DernierRaccrochage DernierRaccrochage = nullptr;
    PFN_FakeRas_RaccrocherRetire RaccrocherRetire = nullptr;
    PFN_FakeRas_NombreNotifications NombreNotifications = nullptr;
    PFN_FakeRas_Signaler Signaler = nullptr;
    PFN_FakeRas_FixerAvantEnumeration FixerAvantEnumeration = nullptr;
    PFN_FakeRas_FixerParametres FixerParametres = nullptr;
    PFN_FakeRas_FixerAvantStatut FixerAvantStatut = nullptr;

private:
    // F is deduced from the member, so nothing checks that type against the symbol's real
    // signature. A library without FakeRas_Essai throws "missing FakeRas_Essai".
    template <typename F> void Bind(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle_, name));
        if (f == nullptr)
            throw std::runtime_error(std::string("missing ") + name);
    }

    void* handle_;
};
