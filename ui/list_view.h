#pragma once
// The update list: a report-style list with a caption and four sub-items per row,
// no headers, grid lines. The rows are the store of the run's update rows, so the
// texts go in and out as UTF-8 exactly as they were written.

#include <QTableWidget>
#include <string>

namespace ui {

class ListView : public QTableWidget {
public:
    static constexpr int kSubItems = 4;

    explicit ListView(QWidget* parent);

    int Count() const { return rowCount(); }
    void Clear();
    // Adds an empty row at the end and returns its index.
    int Add();

    std::string Caption(int row) const { return Cell(row, 0); }
    void SetCaption(int row, const std::string& text) { SetCell(row, 0, text); }
    std::string SubItem(int row, int index) const { return Cell(row, index + 1); }
    void SetSubItem(int row, int index, const std::string& text) { SetCell(row, index + 1, text); }

private:
    std::string Cell(int row, int column) const;
    void SetCell(int row, int column, const std::string& text);
};

}  // namespace ui
