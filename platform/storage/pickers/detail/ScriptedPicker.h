#pragma once
// The test stand-in shape shared by the pickers: while it lives, every picker of its kind answers
// from the script instead of the desktop's chooser (the first entry for each request, the empty
// answer once the script has run out) and records what it was asked. The chooser it replaced is
// put back when it goes.
#include <QList>
#include <qcoro/qcorotask.h>
#include <utility>

namespace platform::storage::pickers::detail {

template <typename Picker, typename Answer>
class ScriptedPicker {
public:
    ScriptedPicker()
    {
        _previous = Picker::SetChooser([this](typename Picker::Request request) {
            _requests.push_back(std::move(request));
            return Reply(_script.isEmpty() ? Answer{} : _script.takeFirst());
        });
    }
    ~ScriptedPicker() { Picker::SetChooser(std::move(_previous)); }
    ScriptedPicker(const ScriptedPicker&) = delete;
    ScriptedPicker& operator=(const ScriptedPicker&) = delete;

    void Script(QList<Answer> answers) { _script = std::move(answers); }
    const QList<typename Picker::Request>& Requests() const { return _requests; }

private:
    static QCoro::Task<Answer> Reply(Answer answer) { co_return answer; }

    QList<Answer> _script;
    QList<typename Picker::Request> _requests;
    typename Picker::Chooser _previous;
};

} // namespace platform::storage::pickers::detail
