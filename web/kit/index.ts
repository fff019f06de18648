// The kit every page builds its interface from.

export * from "./components";
export * from "./hooks";
export * from "./icons";
export * from "./labelled";
export * from "./motion";
