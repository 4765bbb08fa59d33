#include "DeviceTls.h"

#include <QtGlobal>

#include <openssl/bio.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

namespace korvid::device {

namespace {

// Applied by OpenSSL to every TLS context the process creates ("system_default"), so also to
// the one libimobiledevice creates for a session. Nothing else is set: the library still picks
// its own protocol versions and security level.
constexpr char kSettings[] = "openssl_conf = korvid_device_tls\n"
                             "[korvid_device_tls]\n"
                             "ssl_conf = korvid_device_ssl\n"
                             "[korvid_device_ssl]\n"
                             "system_default = korvid_device_system\n"
                             "[korvid_device_system]\n"
                             "Options = UnsafeLegacyServerConnect\n";

bool contextsAllowLegacyPeers() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return false;
    const bool legacy = (SSL_CTX_get_options(ctx) & SSL_OP_LEGACY_SERVER_CONNECT) != 0;
    SSL_CTX_free(ctx);
    return legacy;
}

DeviceTls apply() {
    if (qEnvironmentVariableIsSet("OPENSSL_CONF"))
        return DeviceTls::Administrators;
    if (qgetenv("KORVID_DEVICE_TLS") == "system")
        return DeviceTls::SystemDefaults;
    // The system's file is not read afterwards: these settings are the process's configuration.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    OPENSSL_load_builtin_modules();
    CONF* conf = NCONF_new(nullptr);
    BIO* text = BIO_new_mem_buf(kSettings, -1);
    long badLine = 0;
    const bool loaded =
        conf && text && NCONF_load_bio(conf, text, &badLine) > 0 && CONF_modules_load(conf, nullptr, 0) > 0;
    BIO_free(text);
    NCONF_free(conf);
    return loaded && contextsAllowLegacyPeers() ? DeviceTls::Legacy : DeviceTls::NotApplied;
}

} // namespace

DeviceTls applyDeviceTlsSettings() {
    static const DeviceTls outcome = apply();
    return outcome;
}

QByteArray describe(DeviceTls tls) {
    switch (tls) {
    case DeviceTls::Legacy:
        return "device sessions accept iOS 5 and older";
    case DeviceTls::Administrators:
        return "device sessions use OPENSSL_CONF";
    case DeviceTls::SystemDefaults:
        return "device sessions use OpenSSL's defaults";
    case DeviceTls::NotApplied:
        break;
    }
    return "device sessions use OpenSSL's defaults: OpenSSL was configured before the setting";
}

} // namespace korvid::device
