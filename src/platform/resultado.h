#pragma once

#include <QString>
#include <optional>

namespace valdoria {

// Either a value or the reason there is none.
template <class T>
struct Resultado {
    std::optional<T> valor;
    QString erro;

    static Resultado ok(T v) { return {std::move(v), {}}; }
    static Resultado falha(QString e) { return {std::nullopt, std::move(e)}; }
    explicit operator bool() const { return valor.has_value(); }
    const T& operator*() const { return *valor; }
    T& operator*() { return *valor; }
    const T* operator->() const { return &*valor; }
    T* operator->() { return &*valor; }
};

} // namespace valdoria
