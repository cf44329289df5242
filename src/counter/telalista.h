#pragma once

// Pieces shared by the list screens opened from the sales screen (tables, service orders,
// pre-sales): the window's function keys, and a grid refilled from the server that keeps the
// operator's row.

#include <QAction>
#include <QKeySequence>
#include <QStringList>
#include <QTableWidget>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

namespace valdoria::counter {

// A key of the whole window, whichever widget has the focus; with no `fazer` it does nothing.
inline QAction* teclaJanela(QWidget& janela, const QString& texto, const QKeySequence& tecla,
                            std::function<void()> fazer = {})
{
    auto* a = new QAction(texto, &janela);
    a->setShortcut(tecla);
    a->setShortcutContext(Qt::WindowShortcut);
    janela.addAction(a);
    if (fazer)
        QObject::connect(a, &QAction::triggered, &janela, std::move(fazer));
    return a;
}

// Refills `grade` with one row per entry of `linhas` (the columns in `aDireita` right-aligned),
// keeps the row the operator was on selected (the last one when the list got shorter) and gives
// the grid the focus.
inline void preencherGrade(QTableWidget& grade, const std::vector<QStringList>& linhas,
                           std::initializer_list<int> aDireita = {})
{
    const int atual = grade.currentRow();
    grade.setRowCount(int(linhas.size()));
    for (int i = 0; i < int(linhas.size()); ++i) {
        const QStringList& celulas = linhas[std::size_t(i)];
        for (int c = 0; c < celulas.size(); ++c) {
            auto* item = new QTableWidgetItem(celulas[c]);
            if (std::find(aDireita.begin(), aDireita.end(), c) != aDireita.end())
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grade.setItem(i, c, item);
        }
    }
    if (!linhas.empty())
        grade.selectRow(std::clamp(atual, 0, int(linhas.size()) - 1));
    grade.setFocus();
}

} // namespace valdoria::counter
