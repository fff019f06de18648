import { defineConfig } from "vitest/config";

export default defineConfig({
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  test: {
    environment: "happy-dom",
    include: ["web/**/*.test.ts", "web/**/*.test.tsx"],
    // A run that finds no test is a broken run, not a green one.
    passWithNoTests: false,
  },
});
