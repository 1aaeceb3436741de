#include "Platform/Settings/SettingsStore.hpp"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <cstdlib>
#include <stdexcept>

namespace Platform {

namespace {

QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

} // namespace

// ---- in memory ----

std::optional<std::string> MemorySettingsStore::text(std::string_view key) const {
    auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

void MemorySettingsStore::setText(std::string_view key, std::string_view value) {
    values.insert_or_assign(std::string(key), std::string(value));
}

void MemorySettingsStore::remove(std::string_view key) {
    auto it = values.find(key);
    if (it != values.end())
        values.erase(it);
}

// ---- INI file ----

std::string IniSettingsStore::defaultPath() {
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            throw std::runtime_error("Ungültiger Speicherort der Einstellungen.");
        base = std::string(home) + "/.config";
    }
    return base + "/Korvel Brenhal/Brisolette Pro.ini";
}

IniSettingsStore::IniSettingsStore(const std::string& path)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat)) {}

IniSettingsStore::~IniSettingsStore() = default;

std::string IniSettingsStore::path() const {
    return settings_->fileName().toStdString();
}

std::optional<std::string> IniSettingsStore::text(std::string_view key) const {
    QVariant value = settings_->value(keyText(key));
    if (!value.isValid())
        return std::nullopt;
    // A value written by hand as @ByteArray(...) keeps its bytes; everything else reads as text.
    if (value.typeId() == QMetaType::QByteArray) {
        QByteArray bytes = value.toByteArray();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    QByteArray utf8 = value.toString().toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void IniSettingsStore::setText(std::string_view key, std::string_view value) {
    settings_->setValue(keyText(key), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    settings_->sync();
}

void IniSettingsStore::remove(std::string_view key) {
    settings_->remove(keyText(key));
    settings_->sync();
}

} // namespace Platform
