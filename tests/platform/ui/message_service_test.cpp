// The message service: the sink's record and answers, and the choice of service by display.
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "platform/ui/MessageService.h"

using namespace brl::ui;

namespace {

// Def and esc are positions in Buttons, not result codes: position 0 answers 6 and position 1
// answers 7. The tests pass -1 where there is to be no such button.
MessageRequest Pregunta(int def, int esc) {
    MessageRequest r;
    r.Type = 0;
    r.Title = "T";
    r.Text = "¿Sí o no?";
    r.Buttons = {{0, "&Sí", "Yes", 6}, {1, "&No", "No", 7}};
    r.DefaultIndex = def;
    r.CancelIndex = esc;
    return r;
}

TEST(MessageService, SinkRecordsAndAnswersTheDefaultButton) {
    // Without a default the sink falls back to the cancel button: {-1, 1} answers 7 but records an
    // empty caption. With neither index the answer is 0.
    const struct {
        int def, esc, esperado;
        const char* porDefecto;
    } casos[] = {{0, 1, 6, "&Sí"}, {1, 1, 7, "&No"}, {-1, 1, 7, ""}, {-1, -1, 0, ""}};
    HeadlessMessageSink sink;
    for (const auto& c : casos) {
        EXPECT_EQ(sink.Show(Pregunta(c.def, c.esc)), c.esperado);
        EXPECT_EQ(sink.Last().DefaultCaption, c.porDefecto);
        EXPECT_EQ(sink.Last().Result, c.esperado);
    }
    EXPECT_EQ(sink.Count(), 4u);
    // A queued answer is used up by one Show: the first gives 7 against the default, the next
    // gives 6 again.
    sink.QueueAnswer(7);
    EXPECT_EQ(sink.Show(Pregunta(0, 1)), 7);
    EXPECT_EQ(sink.Show(Pregunta(0, 1)), 6);
    sink.Clear();
    EXPECT_EQ(sink.Count(), 0u);
}

class Contador : public IMessageService {
public:
    int Show(const MessageRequest&) override { return ++llamadas; }
    int llamadas = 0;
};

TEST(MessageService, WithoutDisplayTheInteractiveServiceIsNotUsed) {
    EXPECT_FALSE(HayPantalla());  // no application
    auto interactivo = std::make_shared<Contador>();
    RegisterInteractiveMessageService(interactivo);
    EXPECT_EQ(MessageServiceActual(), DefaultSink());
    {
        int argc = 1;
        char name[] = "t";
        char* argv[] = {name, nullptr};
        // An application object alone is not enough: on the offscreen platform HayPantalla stays
        // false and the registered service is passed over.
        QGuiApplication app(argc, argv);  // offscreen in the test run
        EXPECT_FALSE(HayPantalla());
        EXPECT_EQ(MessageServiceActual(), DefaultSink());
    }
    {
        ScopedMessageSink scoped;
        EXPECT_EQ(MessageServiceActual(), scoped.Sink());
    }
    EXPECT_EQ(MessageServiceActual(), DefaultSink());
    // The registration outlives this test, so it is undone here.
    RegisterInteractiveMessageService(nullptr);
}

}  // namespace
