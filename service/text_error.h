#pragma once

#include <QString>
#include <stdexcept>

namespace velora::service {

// A failure that carries the text the listener is shown, as it is; what() holds the
// same text in UTF-8.
class TextError : public std::runtime_error {
public:
    explicit TextError(const QString& text)
        : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

}  // namespace velora::service
