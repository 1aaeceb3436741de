/*
 * Builds icons from the application's Qt resources, fonts from a widget's own font, and button
 * texts.
 */
#include "KorvelPodcast/Window/WindowParts.hpp"

#include <QWidget>

namespace KorvelPodcast::WindowParts {

QIcon icon(const char* name) {
    return QIcon(QStringLiteral(":/Window/Icons/") + QString::fromLatin1(name) + QStringLiteral(".svg"));
}

QFont font(const QWidget* widget, int pixels, QFont::Weight weight) {
    QFont f = widget->font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QString buttonText(const QString& text) {
    // Works on a copy; "Ton & Bild" becomes "Ton && Bild", which Qt draws with one ampersand.
    QString doubled = text;
    doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return doubled;
}

QString buttonText(const std::string& text) {
    return buttonText(QString::fromStdString(text));
}

} // namespace KorvelPodcast::WindowParts
