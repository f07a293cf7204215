#pragma once
// The screen cursor while the program waits for the database: shown for the life of
// the object, the previous one back afterwards. Does nothing without a GUI application.
namespace brl::ui {

class CursorEspera {
public:
    CursorEspera();
    ~CursorEspera();
    CursorEspera(const CursorEspera&) = delete;
    CursorEspera& operator=(const CursorEspera&) = delete;

private:
    bool set_ = false;
};

// Back to the default arrow (clears every override cursor).
void CursorNormal();

}  // namespace brl::ui
