#pragma once

#include <QWidget>

class AppContext;

// Page 2: the pack's management settings.
class ControlPage : public QWidget
{
    Q_OBJECT
public:
    explicit ControlPage(AppContext &context, QWidget *parent = nullptr);

private:
    AppContext &m_context;
};
