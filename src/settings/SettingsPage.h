#pragma once

#include <QWidget>

class AppContext;

// Page 6: the program's own settings.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(AppContext &context, QWidget *parent = nullptr);

private:
    AppContext &m_context;
};
