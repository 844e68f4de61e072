import { Icon } from './icons/Icon';
import './Placeholder.css';

/** What a section shows until it is built. */
export function ComingSoon({ title }: { title: string }) {
  return (
    <div class="coming-soon">
      <Icon name="calendar" size={36} />
      <h1>{title}</h1>
      <p>Раздел появится в следующей версии</p>
    </div>
  );
}
