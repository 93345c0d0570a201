#include "ui/list_view.h"

#include <QHeaderView>

namespace ui {

ListView::ListView(QWidget* parent) : QTableWidget(0, 1 + kSubItems, parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(0);
    // Width 0 hides the byte counts; with no header nobody can widen them.
    const int widths[] = {99, 180, 50, 0, 0};
    for (int c = 0; c < 1 + kSubItems; ++c) setColumnWidth(c, widths[c]);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A flat single line, not a sunken frame.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // Tab leaves the list for the next control instead of walking its cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    // The selection stays visible when the list loses the focus.
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
}

void ListView::Clear() { setRowCount(0); }

int ListView::Add() {
    const int row = rowCount();
    insertRow(row);
    return row;
}

std::string ListView::Cell(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text().toStdString() : std::string();
}

void ListView::SetCell(int row, int column, const std::string& text) {
    QTableWidgetItem* it = item(row, column);
    if (it == nullptr) {
        it = new QTableWidgetItem;
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, column, it);
    }
    it->setText(QString::fromStdString(text));
}

}  // namespace ui
