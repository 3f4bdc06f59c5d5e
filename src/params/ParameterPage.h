#pragma once

#include <QWidget>

class AppContext;

// Page 1: the pack's protection thresholds.
class ParameterPage : public QWidget
{
    Q_OBJECT
public:
    explicit ParameterPage(AppContext &context, QWidget *parent = nullptr);

private:
    AppContext &m_context;
};
