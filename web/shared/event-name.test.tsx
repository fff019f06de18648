import { render, screen } from "@testing-library/preact";
import { describe, expect, it } from "vitest";

import { joinEventName, splitEventName } from "./event-name";

describe("event names", () => {
  it("join and split by area", () => {
    expect(joinEventName("session", "state")).toBe("session://state");
    expect(splitEventName("home://start-answered")).toEqual({ area: "home", name: "start-answered" });
    for (const bad of ["appearance-changed", "://x", "session://"]) {
      expect(splitEventName(bad)).toBeNull();
    }
  });

  it("render into the page's document", () => {
    const parts = splitEventName("library://changed");
    render(<p>{parts?.area}</p>);
    expect(screen.getByText("library")).toBeTruthy();
  });
});
