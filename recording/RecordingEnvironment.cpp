#include "RecordingEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Paths.h"

namespace {

constexpr char kDpmsTaken[] = "DPMS";

}  // namespace

std::string CRecordingEnvironment::DefaultMarkerPath() { return platform::StateDir() + "/KorvanMorla/environment-taken"; }

CRecordingEnvironment::CRecordingEnvironment(std::unique_ptr<IEnvironmentBackend> backend, std::string markerPath)
    : m_backend(std::move(backend)), m_markerPath(std::move(markerPath)) {
    std::string taken;
    if (std::ifstream in{m_markerPath}) std::getline(in, taken);
    if (taken.empty()) return;
    // The last recording did not end cleanly: what it switched off comes back.
    if (taken == kDpmsTaken && m_backend) m_backend->SetDpms(true);
    RemoveMarker();
}

void CRecordingEnvironment::WriteMarker() const {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(m_markerPath).parent_path(), ec);
    std::ofstream(m_markerPath, std::ios::trunc) << kDpmsTaken << '\n';
}

void CRecordingEnvironment::RemoveMarker() const {
    std::error_code ec;
    std::filesystem::remove(m_markerPath, ec);
}

void CRecordingEnvironment::Prepare() {
    if (m_bPrepared || !m_backend) return;
    m_bPrepared = true;
    // A screen saver that is off already is neither touched now nor switched on later.
    m_bSaverSuspended = m_backend->ScreenSaverActive() && m_backend->SuspendScreenSaver(true);
    m_bDpmsDisabled = m_backend->DpmsEnabled() && m_backend->SetDpms(false);
    if (m_bDpmsDisabled) WriteMarker();
    m_inhibitor = m_backend->TakeInhibitor();
}

void CRecordingEnvironment::Restore() {
    if (!m_bPrepared) return;
    m_bPrepared = false;
    if (m_bSaverSuspended) m_backend->SuspendScreenSaver(false);
    if (m_bDpmsDisabled) {
        m_backend->SetDpms(true);
        RemoveMarker();
    }
    if (m_inhibitor >= 0) m_backend->ReleaseInhibitor(m_inhibitor);
    m_inhibitor = -1;
    m_bSaverSuspended = m_bDpmsDisabled = false;
}

namespace {

// A connection of its own: the finishing thread restores, and Qt's connection belongs to the
// UI thread. A suspension dies with its connection, so it lives as long as this backend.
// Each extension is asked for before its first request: a request of an extension the server
// lacks (DPMS on nested and virtual servers) closes the connection, and with it the way to
// take back a suspension it made.
class X11EnvironmentBackend : public IEnvironmentBackend {
public:
    X11EnvironmentBackend() : m_conn(xcb_connect(nullptr, nullptr)) {}
    ~X11EnvironmentBackend() override { xcb_disconnect(m_conn); }

    bool ScreenSaverActive() override {
        if (xcb_connection_has_error(m_conn)) return false;
        xcb_get_screen_saver_reply_t* r = xcb_get_screen_saver_reply(m_conn, xcb_get_screen_saver(m_conn), nullptr);
        const bool active = r && r->timeout > 0;
        std::free(r);
        return active;
    }
    bool SuspendScreenSaver(bool suspend) override {
        if (!Has(xcb_screensaver_id)) return false;
        xcb_generic_error_t* err = xcb_request_check(m_conn, xcb_screensaver_suspend_checked(m_conn, suspend));
        std::free(err);
        return !err;
    }
    bool DpmsEnabled() override {
        if (!Has(xcb_dpms_id)) return false;
        xcb_dpms_info_reply_t* r = xcb_dpms_info_reply(m_conn, xcb_dpms_info(m_conn), nullptr);
        const bool on = r && r->state;
        std::free(r);
        return on;
    }
    bool SetDpms(bool enabled) override {
        if (!Has(xcb_dpms_id)) return false;
        xcb_generic_error_t* err =
            xcb_request_check(m_conn, enabled ? xcb_dpms_enable_checked(m_conn) : xcb_dpms_disable_checked(m_conn));
        std::free(err);
        return !err;
    }
    int TakeInhibitor() override {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return -1;
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                          QStringLiteral("/org/freedesktop/login1"),
                                                          QStringLiteral("org.freedesktop.login1.Manager"),
                                                          QStringLiteral("Inhibit"));
        call << QStringLiteral("idle:sleep") << QStringLiteral("KorvanMorla") << QStringLiteral("Recording a lesson")
             << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 2000);
        if (!reply.isValid() || !reply.value().isValid()) return -1;
        return ::dup(reply.value().fileDescriptor());
    }
    void ReleaseInhibitor(int fd) override { ::close(fd); }

private:
    // Whether the connection is sound and the server has the extension.
    bool Has(xcb_extension_t& extension) {
        if (xcb_connection_has_error(m_conn)) return false;
        const xcb_query_extension_reply_t* present = xcb_get_extension_data(m_conn, &extension);
        return present && present->present;
    }

    xcb_connection_t* m_conn;
};

}  // namespace

std::unique_ptr<IEnvironmentBackend> MakeX11EnvironmentBackend() { return std::make_unique<X11EnvironmentBackend>(); }
