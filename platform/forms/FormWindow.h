#pragma once
// The toolkit window behind a Form. Private to the forms runtime.

#include <QMainWindow>

class Form;

class FormWindow : public QMainWindow {
public:
    explicit FormWindow(Form& form);

protected:
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    Form& m_form;
};
