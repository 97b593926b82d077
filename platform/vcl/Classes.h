// The class library's base classes that need no widgets: objects, components with their owner, event
// handlers and the abstract list of strings. Free of Qt, so that code that only appends to a list builds
// on any platform.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Text is UTF-8 throughout the library.
using String = std::string;

class TObject {
public:
    virtual ~TObject() = default;
};

// What a component is going through: its resource being read, or its destruction.
enum TComponentStateFlag : unsigned { csLoading = 1, csDestroying = 2 };
using TComponentState = unsigned;

// A component belongs to its owner, which destroys it. Destroying a component on its own takes it off
// its owner's list first, so nothing is destroyed twice.
class TComponent : public TObject {
public:
    // A component made while its owner's resource is being read is being read too.
    explicit TComponent(TComponent* AOwner) : FOwner(AOwner) {
        if (FOwner) {
            FOwner->FComponents.push_back(this);
            FState = FOwner->FState & csLoading;
        }
    }
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    ~TComponent() override {
        Destroying();
        DestroyComponents();
        if (FOwner) {
            auto& Siblings = FOwner->FComponents;
            Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
        }
    }

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<std::size_t>(Index)); }
    TComponent* FindComponent(const String& AName) const {
        for (TComponent* C : FComponents)
            if (C->Name == AName) return C;
        return nullptr;
    }
    TComponentState ComponentState() const { return FState; }

    String Name;

protected:
    // Brackets the reading of a resource into the component and the components it owns. Ending it
    // ends it for the owned components first, each told through Loaded, then for this one.
    void BeginLoading() { FState |= csLoading; }
    void EndLoading() {
        for (TComponent* C : FComponents) C->EndLoading();
        if (!(FState & csLoading)) return;
        FState &= ~csLoading;
        Loaded();
    }
    // Called once the resource has been read and the form scaled (a label sizes itself then).
    virtual void Loaded() {}
    bool Loading() const { return FState & csLoading; }

    // Marks this component and everything it owns as going, so that none of them tells another of
    // changes on the way out. A destructor that destroys owned components itself calls it first.
    void Destroying() {
        FState |= csDestroying;
        for (TComponent* C : FComponents) C->Destroying();
    }
    // The last created goes first, as later components may refer to earlier ones.
    void DestroyComponents() {
        while (!FComponents.empty()) delete FComponents.back();
    }
    // Forgets the owned components without destroying them; for an owner that must not touch them any
    // more (the process is ending under it).
    void ReleaseComponents() {
        for (TComponent* C : FComponents) C->FOwner = nullptr;
        FComponents.clear();
    }

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
    TComponentState FState = 0;
};

// An event handler: a method of some object that takes the sender. Empty until assigned.
class TNotifyEvent {
public:
    TNotifyEvent() = default;
    template <class T>
    TNotifyEvent(T* Object, void (T::*Method)(TObject* Sender))
        : FHandler([Object, Method](TObject* Sender) { (Object->*Method)(Sender); }) {}
    explicit TNotifyEvent(std::function<void(TObject*)> Handler) : FHandler(std::move(Handler)) {}

    explicit operator bool() const { return static_cast<bool>(FHandler); }
    void operator()(TObject* Sender) const {
        if (FHandler) FHandler(Sender);
    }

private:
    std::function<void(TObject*)> FHandler;
};

// An ordered list of lines. Controls that hold lines (the list box) implement it.
class TStrings : public TObject {
public:
    // Appends S as the last line and returns its position. Raises EOutOfResources when the list
    // cannot take another line; the lines it already holds stay.
    virtual int Add(const String& S) = 0;
    virtual int Count() const = 0;
    // The line at Index, 0 <= Index < Count().
    virtual String Strings(int Index) const = 0;
};
