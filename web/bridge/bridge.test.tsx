import { render } from "@testing-library/preact";
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("./fake-transport"));

import { useAlive, useSubscription, whileAlive } from "./component";
import { shell } from "./fake-transport";
import { setOpenAtLogin, setPageTitle } from "./index";

beforeEach(() => shell.reset());

describe("subscribing from a component", () => {
  it("drops a subscription that resolves after unmount, at once", async () => {
    let resolveSub!: (drop: () => void) => void;
    const drop = vi.fn();
    function Listener() {
      useSubscription(() => new Promise((r) => (resolveSub = r)));
      return null;
    }
    const view = render(<Listener />);
    view.unmount();
    resolveSub(drop);
    await Promise.resolve();
    expect(drop).toHaveBeenCalledTimes(1);
  });

  it("drops on unmount, ignores a failed subscription, and drops late answers", async () => {
    const drop = vi.fn();
    const used = vi.fn();
    let answer!: (v: number) => void;
    function Listener() {
      useSubscription(() => Promise.resolve(drop));
      useSubscription(() => Promise.reject("not allowed"));
      const alive = useAlive();
      whileAlive(alive, new Promise<number>((r) => (answer = r)), used);
      return null;
    }
    const view = render(<Listener />);
    await Promise.resolve();
    view.unmount();
    expect(drop).toHaveBeenCalledTimes(1);
    answer(1);
    await Promise.resolve();
    await Promise.resolve();
    expect(used).not.toHaveBeenCalled();
  });
});

describe("window helpers", () => {
  it.each([
    ["rejects", () => Promise.reject("not granted")],
    ["throws", () => {
      throw new Error("no window");
    }],
  ])("setPageTitle keeps the document title when the window call %s", async (_, setTitle) => {
    shell.setTitle = setTitle as () => Promise<null>;
    expect(() => setPageTitle("Settings")).not.toThrow();
    expect(document.title).toBe("Settings");
    expect(shell.windowCalls).toEqual(["setTitle"]);
    await Promise.resolve();
  });

  it("turns start at login on and off through the plug-in", async () => {
    await setOpenAtLogin(true);
    await setOpenAtLogin(false);
    expect(shell.windowCalls).toEqual(["autostart.enable", "autostart.disable"]);
  });
});
